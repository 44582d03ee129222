#include "ui/models/devicemodel.h"

#include "bridge/expmarlquinhttpclient.h"
#include "bridge/expmarlquinhttpclientresult.h"
#include "bridge/expsharefilesdb.h"
#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "bridge/exptransfertaskdb.h"
#include "bridge/taskmgr.h"
#include "core/util/idcheck.h"
#include "ui/models/choosesavedir.h"
#include "ui/models/devicehelpers.h"
#include "ui/models/mainthread.h"
#include "ui/models/modelboxes.h"
#include "ui/models/mydispatchqueue.h"
#include "ui/models/navigationpages.h"
#include "ui/models/sendtask.h"
#include "ui/models/serveritemvariant.h"

DeviceModel::DeviceModel(QObject* parent) : QObject(parent), m_self(this) {}

DeviceModel::DeviceModel(ServerItem device, QObject* parent)
    : QObject(parent), m_self(this), m_device(std::move(device)) {}

// The work queue closes as it goes, so queued requests of this model are skipped.
DeviceModel::~DeviceModel() = default;

MyDispatchQueue& DeviceModel::workQueue() {
    if (!m_tdq) {
        m_tdq = MyDispatchQueue::makeSerial();
    }
    return *m_tdq;
}

void DeviceModel::setDevice(ServerItem device) {
    m_device = std::move(device);
    emit deviceChanged();
}

QVariant DeviceModel::deviceVariant() const {
    return QVariant::fromValue(m_device);
}

void DeviceModel::setDeviceVariant(const QVariant& device) {
    if (!device.canConvert<ServerItem>()) {
        return;
    }
    setDevice(device.value<ServerItem>());
}

QString DeviceModel::deviceName() const {
    return QString::fromStdString(m_device.server().name());
}

QString DeviceModel::deviceIcon() const {
    return deviceIconName(QString::fromStdString(m_device.server().devType()));
}

QString DeviceModel::deviceAddress() const {
    return deviceAddressText(m_device);
}

void DeviceModel::setFolderPicker(FolderPicker* picker) {
    if (m_folderPicker == picker) {
        return;
    }
    m_folderPicker = picker;
    emit folderPickerChanged();
}

void DeviceModel::setLoading(bool loading) {
    if (m_isLoading == loading) {
        return;
    }
    m_isLoading = loading;
    emit isLoadingChanged();
}

void DeviceModel::pushErrorBox(const QString& text) {
    appendOkBox(m_msgboxStack, MessageIcon::Error, text);
}

void DeviceModel::showTasksPage() {
    navigationpages::switchTo(m_navStack, NavigationTab::Tasks);
}

QStringList DeviceModel::selectionList() const {
    return QStringList(m_selections.cbegin(), m_selections.cend());
}

bool DeviceModel::allSelected() const {
    return !m_files.empty() && m_selections.size() == static_cast<qsizetype>(m_files.size());
}

void DeviceModel::loadFiles(SimpleNavigationStack* navStack, MessageBoxStack* msgboxStack,
                            DataSourceBaseOnIdx* rows) {
    m_navStack = navStack;
    m_msgboxStack = msgboxStack;
    m_rows = rows;
    // The overlay goes up on the next turn of the main loop, as the request does.
    postToMainThread(m_self, [](DeviceModel* model) { model->requestFiles(); });
}

void DeviceModel::requestFiles() {
    setLoading(true);
    workQueue().asyncAfterMs(0, [self = m_self, device = m_device] {
        ExpMarlquinHttpClient client;
        const ExpMarlquinHttpClientResult result =
            client.shareFilesFromIp(device.ip(), device.port(), device.server().pwd());
        postToMainThread(self, [result](DeviceModel* model) { model->finishFiles(result); });
    });
}

void DeviceModel::finishFiles(const ExpMarlquinHttpClientResult& result) {
    setLoading(false);
    if (result.status() != 200) {
        pushErrorBox(QString::fromStdString(result.str()));
        return;
    }
    m_files = ExpShareFilesDb::filesFromRemote(result).value_or(std::vector<ExpShareFile>());
    emit filesChanged();
    emit selectionsChanged();
    if (!m_rows.isNull()) {
        m_rows->resetRows(static_cast<qint64>(m_files.size()));
    }
}

std::optional<QUrl> DeviceModel::thumbUrl(const ExpShareFile& file) const {
    // The id goes into the address's path: one that is no id could point the
    // request anywhere on the device.
    if (!isValidId(file.uid())) {
        return std::nullopt;
    }
    const QString text =
        QStringLiteral("https://%1:%2/share/thumb/%3?mime=%4")
            .arg(QString::fromStdString(m_device.ip()), QString::number(m_device.port()),
                 QString::fromStdString(file.uid()), QString::fromStdString(file.mime()));
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

QVariantMap DeviceModel::fileAt(int row) const {
    if (row < 0 || row >= fileCount()) {
        return {};
    }
    const ExpShareFile& file = m_files[static_cast<size_t>(row)];
    const std::optional<QUrl> thumb = thumbUrl(file);
    return {
        {QStringLiteral("uid"), QString::fromStdString(file.uid())},
        {QStringLiteral("name"), QString::fromStdString(file.name())},
        {QStringLiteral("mime"), QString::fromStdString(file.mime())},
        {QStringLiteral("thumbUrl"), thumb ? thumb->toString(QUrl::FullyEncoded) : QString()},
    };
}

bool DeviceModel::isSelected(int row) const {
    if (row < 0 || row >= fileCount()) {
        return false;
    }
    return m_selections.contains(QString::fromStdString(m_files[static_cast<size_t>(row)].uid()));
}

void DeviceModel::toggleSelect(int row) {
    if (row < 0 || row >= fileCount()) {
        return;
    }
    const QString uid = QString::fromStdString(m_files[static_cast<size_t>(row)].uid());
    if (!m_selections.remove(uid)) {
        m_selections.insert(uid);
    }
    emit selectionsChanged();
}

void DeviceModel::insertSelection(const QString& uid) {
    m_selections.insert(uid);
    emit selectionsChanged();
}

void DeviceModel::selectAll(bool select) {
    if (!select) {
        m_selections.clear();
        emit selectionsChanged();
        return;
    }
    for (const ExpShareFile& file : m_files) {
        insertSelection(QString::fromStdString(file.uid()));
    }
}

void DeviceModel::sendFiles(const QList<QUrl>& urls) {
    setLoading(true);
    const ServerItem device = m_device;
    workQueue().asyncAfterMs(0, [self = m_self, device, urls] {
        const SendResult sent = sendTask(device.ip(), device.port(), device.server(), urls);
        postToMainThread(self, [sent](DeviceModel* model) {
            model->setLoading(false);
            if (!sent.task) {
                model->pushErrorBox(sent.error);
                return;
            }
            TaskMgr::startTaskWithTid(sent.task->uid(), sent.task->fromMe() != 0);
            model->showTasksPage();
        });
    });
}

void DeviceModel::downloadSelected(const QStringList& uids) {
    setLoading(true);
    const ServerItem device = m_device;
    std::vector<std::string> ids;
    ids.reserve(static_cast<size_t>(uids.size()));
    for (const QString& uid : uids) {
        ids.push_back(uid.toStdString());
    }
    workQueue().asyncAfterMs(0, [self = m_self, device, ids] {
        const ExpServerInfo server = device.server();
        ExpMarlquinHttpClient client;
        const ExpMarlquinHttpClientResult result =
            client.sendShareReqToIp(device.ip(), device.port(), server.pwd(), ids);
        postToMainThread(self, [device, server, result](DeviceModel* model) {
            model->setLoading(false);
            if (result.status() != 200) {
                model->pushErrorBox(QString::fromStdString(result.str()));
                return;
            }
            auto task = std::make_shared<ExpTransferTask>();
            auto files = std::make_shared<ExpTransferFileList>();
            task->fromJSON(result.str(), *files);
            // The task is fetched from where the device was reached.
            task->setIp(device.ip());
            task->setPort(device.port());
            task->setPwd(server.pwd());
            chooseSaveDir(
                model->m_folderPicker, task, files,
                [self = model->m_self](std::optional<QString> error) {
                    if (!self.isNull() && error) {
                        self->pushErrorBox(*error);
                    }
                },
                [self = model->m_self, task, files] {
                    if (!self.isNull()) {
                        self->startReceiveTask(task, files);
                    }
                });
        });
    });
}

void DeviceModel::startReceiveTask(const std::shared_ptr<ExpTransferTask>& task,
                                   const std::shared_ptr<ExpTransferFileList>& files) {
    // The store's answer is not examined: the start is asked for either way,
    // and the engine finds nothing to start for a task that was not stored.
    ExpTransferTaskDb(ExpTransferTaskDb::Direction::Receive).newTask(*task, *files);
    TaskMgr::startTaskWithTid(task->uid(), task->fromMe() != 0);
    showTasksPage();
}
