/*
 * Writes the settings form into the device's own ExpServerInfo record. When the port changes, it
 * schedules a core service restart on the main thread.
 */
#include "ui/models/serversettings.h"

#include <QPointer>

#include "bridge/expserverinfo.h"
#include "bridge/servermodel.h"
#include "ui/models/formchecks.h"
#include "ui/models/mainmodel.h"
#include "ui/models/mainthread.h"

bool applyServerSettings(const QString& name, const QString& portText, const QString& password,
                         MainModel* mainModel) {
    const qint64 port = formchecks::settingsPortFromText(portText);
    const std::shared_ptr<ExpServerInfo> me = ExpServerInfo::me();
    me->setName(name.isEmpty() ? ServerModel::serverName() : name.toStdString());
    me->setPwd(password.toStdString());
    // For example, a stored port of 5000 and form text read as 5001 set the new port and queue the
    // restart. Equal ports queue nothing.
    if (port != me->port()) {
        me->setPort(static_cast<int32_t>(port));
        // Runs after the record below is saved, so both servers come up on
        // the new port.
        postToMainThread(QPointer<MainModel>(mainModel), [](MainModel* model) {
            model->stopCoreService();
            model->startCoreService();
        });
    }
    return ExpServerInfo::saveMe(*me);
}
