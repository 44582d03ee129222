/*
 * Backs the page of one remote device: it lists the files the device shares, tracks which are
 * ticked, sends local files to the device and downloads the ticked ones. Network and disk work
 * runs on a serial work queue made on first use. Each job captures a copy of the device and the
 * QPointer m_self, and posts its result back to the main thread with that pointer. A download
 * chains three steps: the share request, then chooseSaveDir, then storeReceiveTask, which starts
 * the task and switches to the Tasks page. setDs connects a DataSourceBaseOnIdx whose rows read
 * fileAt and isSelected.
 */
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
#include "ui/models/setandnotify.h"
#include "ui/models/shareanswer.h"
#include "ui/models/showntext.h"
#include "ui/models/storereceivedtask.h"

// Starts with an empty ServerItem; setDevice or the device variant supplies the real one.
DeviceModel::DeviceModel(QObject* parent) : DeviceModel(ServerItem(), parent) {}

DeviceModel::DeviceModel(ServerItem device, QObject* parent)
    : QObject(parent), m_self(this), m_device(std::move(device)) {
    // Each change of ticks re-reads only the selected role of the connected rows.
    connect(this, &DeviceModel::selectionsChanged, this, [this] {
        if (!m_ds.isNull()) {
            m_ds->refreshSelected();
        }
    });
}

// The work queue closes as it goes, so queued requests of this model are skipped.
DeviceModel::~DeviceModel() = default;

MyDispatchQueue& DeviceModel::workQueue() {
    if (!m_tdq) {
        // Serial, so queued jobs run one at a time in the order queued.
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
    // A variant that holds no ServerItem is ignored, and deviceChanged is not emitted.
    if (!device.canConvert<ServerItem>()) {
        return;
    }
    setDevice(device.value<ServerItem>());
}

QString DeviceModel::deviceName() const {
    return shownName(m_device.server().name());
}

QString DeviceModel::deviceIcon() const {
    return deviceIconName(QString::fromStdString(m_device.server().devType()));
}

QString DeviceModel::deviceAddress() const {
    return deviceAddressText(m_device);
}

void DeviceModel::setFolderPicker(FolderPicker* picker) {
    setAndNotify(this, m_folderPicker, picker, &DeviceModel::folderPickerChanged);
}

void DeviceModel::setMsgboxStack(MessageBoxStack* msgboxStack) {
    setAndNotify(this, m_msgboxStack, msgboxStack, &DeviceModel::msgboxStackChanged);
}

void DeviceModel::setNavStack(SimpleNavigationStack* navStack) {
    setAndNotify(this, m_navStack, navStack, &DeviceModel::navStackChanged);
}

void DeviceModel::setDs(DataSourceBaseOnIdx* ds) {
    if (setAndNotify(this, m_ds, ds, &DeviceModel::dsChanged)) {
        // Fetchers are installed only when setAndNotify reports a change. The QPointer inside
        // fetchRowsFrom makes the rows read null once this model is gone.
        fetchRowsFrom(ds, this, &DeviceModel::fileAt, &DeviceModel::isSelected);
    }
}

void DeviceModel::setLoading(bool loading) {
    setAndNotify(this, m_isLoading, loading, &DeviceModel::isLoadingChanged);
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
    // An empty file list is never all selected; the check compares the number of ticks with the
    // number of files.
    return !m_files.empty() && m_selections.size() == static_cast<qsizetype>(m_files.size());
}

void DeviceModel::loadFiles() {
    // The overlay goes up on the next turn of the main loop, as the request does.
    postToMainThread(m_self, [](DeviceModel* model) { model->requestFiles(); });
}

void DeviceModel::requestFiles() {
    setLoading(true);
    // The job copies the device and time limit, so a later setDevice leaves a queued request
    // unchanged.
    workQueue().asyncAfterMs(0, [self = m_self, device = m_device, limitMs = m_requestTimeLimitMs] {
        ExpMarlquinHttpClient client(limitMs);
        const ExpMarlquinHttpClientResult result =
            client.shareFilesFromIp(device.ip(), device.port(), device.server().pwd());
        // Read here: the list is as long as the device makes it.
        std::optional<std::vector<ExpShareFile>> files;
        QString error;
        // Only status 200 is parsed; an answer filesFromRemote cannot read becomes an empty list,
        // not an error. Any other status carries the answer text as the error.
        if (result.status() == 200) {
            files = ExpShareFilesDb::filesFromRemote(result).value_or(std::vector<ExpShareFile>());
        } else {
            error = shownMessage(result.str());
        }
        postToMainThread(self, [files = std::move(files), error](DeviceModel* model) mutable {
            model->finishFiles(std::move(files), error);
        });
    });
}

void DeviceModel::finishFiles(std::optional<std::vector<ExpShareFile>> files,
                              const QString& error) {
    setLoading(false);
    // files is empty only after a failed request, and error then holds its text.
    if (!files) {
        pushErrorBox(error);
        return;
    }
    m_files = std::move(*files);
    emit filesChanged();
    // selectionsChanged fires as well, since allSelected and the rows' ticks depend on the file
    // list.
    emit selectionsChanged();
    if (!m_ds.isNull()) {
        // resetRows gives every row a new identity, so each row fetches its file again.
        m_ds->resetRows(static_cast<qint64>(m_files.size()));
    }
}

std::optional<QUrl> DeviceModel::thumbUrl(const ExpShareFile& file) const {
    // The id goes into the address's path: one that is no id could point the
    // request anywhere on the device.
    if (!isValidId(file.uid())) {
        return std::nullopt;
    }
    // The type is the device's text: encoded, it stays one query value ("&",
    // "#" or "+" in it would start another value, a fragment or a space).
    // The slash of "image/png" needs no escape in a query.
    const QByteArray mime =
        QUrl::toPercentEncoding(QString::fromStdString(file.mime()), QByteArrayLiteral("/"));
    const QString text =
        QStringLiteral("https://%1:%2/share/thumb/%3?mime=%4")
            .arg(QString::fromStdString(m_device.ip()), QString::number(m_device.port()),
                 QString::fromStdString(file.uid()), QString::fromLatin1(mime));
    // StrictMode rejects invalid characters instead of repairing them. An empty ip leaves the host
    // empty, and that gives no thumbnail.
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
    // thumbUrl is empty text when no address could be built.
    return {
        {QStringLiteral("uid"), QString::fromStdString(file.uid())},
        {QStringLiteral("name"), shownName(file.name())},
        {QStringLiteral("mime"), shownName(file.mime())},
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
    // remove returns false when the uid was not ticked, so one lookup both unticks and decides to
    // tick.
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
        // insertSelection emits on each call, so n files give n selectionsChanged signals.
        insertSelection(QString::fromStdString(file.uid()));
    }
}

void DeviceModel::sendFiles(const QList<QUrl>& urls) {
    setLoading(true);
    // A copy is taken here, so the job keeps the device as it was when the send began.
    const ServerItem device = m_device;
    workQueue().asyncAfterMs(0, [self = m_self, device, urls, limitMs = m_requestTimeLimitMs] {
        const SendResult sent =
            sendTask(device.ip(), device.port(), device.server(), urls, limitMs);
        postToMainThread(self, [sent](DeviceModel* model) {
            model->setLoading(false);
            if (!sent.task) {
                model->pushErrorBox(sent.error);
                return;
            }
            // fromMe() is compared with 0 to get the bool startTaskWithTid takes.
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
    // Converted on the main thread into the std::string ids sendShareReqToIp takes.
    for (const QString& uid : uids) {
        ids.push_back(uid.toStdString());
    }
    workQueue().asyncAfterMs(0, [self = m_self, device, ids, limitMs = m_requestTimeLimitMs] {
        ExpMarlquinHttpClient client(limitMs);
        const ExpMarlquinHttpClientResult result =
            client.sendShareReqToIp(device.ip(), device.port(), device.server().pwd(), ids);
        // The answer is read here: it is as large as the device makes it.
        SharedTaskAnswer answer =
            result.status() == 200 ? readShareAnswer(result.str(), device)
                                   : SharedTaskAnswer{nullptr, nullptr, shownMessage(result.str())};
        postToMainThread(self, [answer = std::move(answer)](DeviceModel* model) {
            model->setLoading(false);
            if (!answer.task) {
                model->pushErrorBox(answer.error);
                return;
            }
            // Only an answer that carries a task goes on to the folder picker.
            model->chooseDownloadFolder(answer.task, answer.files);
        });
    });
}

void DeviceModel::chooseDownloadFolder(const std::shared_ptr<ExpTransferTask>& task,
                                       const std::shared_ptr<ExpTransferFileList>& files) {
    chooseSaveDir(
        m_folderPicker,
        [self = m_self](std::optional<QString> error) {
            // A cancel passes no error, so a dismissed panel shows nothing; a model already gone
            // shows nothing either.
            if (!self.isNull() && error) {
                self->pushErrorBox(*error);
            }
        },
        [self = m_self, task, files](const std::string& folderUrl) {
            if (!self.isNull()) {
                self->storeReceiveTask(task, files, folderUrl);
            }
        });
}

void DeviceModel::storeReceiveTask(const std::shared_ptr<ExpTransferTask>& task,
                                   const std::shared_ptr<ExpTransferFileList>& files,
                                   const std::string& folderUrl) {
    // Placing and storing the files grows with their number: off the main thread.
    setLoading(true);
    workQueue().asyncAfterMs(0, [self = m_self, task, files, folderUrl] {
        // Yields error text, or nullopt once the task is stored.
        std::optional<QString> error = storeReceivedTask(folderUrl, *task, *files);
        postToMainThread(self, [task, error = std::move(error)](DeviceModel* model) {
            model->setLoading(false);
            if (error) {
                model->pushErrorBox(shownMessage(*error));
                return;
            }
            // The task starts only after it has been stored, then the Tasks page is shown.
            TaskMgr::startTaskWithTid(task->uid(), task->fromMe() != 0);
            model->showTasksPage();
        });
    });
}
