#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/expmarlquinhttpclient.h"
#include "bridge/expsharefile.h"
#include "bridge/serveritem.h"
#include "ui/kit/messageboxstack.h"
#include "ui/kit/simplenavigationstack.h"
#include "ui/models/datasourcebaseonidx.h"
#include "ui/models/folderpicker.h"

class ExpTransferFileList;
class ExpTransferTask;
class MyDispatchQueue;

// The model of one other device's page: the files the device shares, the
// user's choice among them, their thumbnails' addresses on the device, and
// the two transfers the page starts: files sent to the device (a new sent
// task) and shared files fetched from it (the device makes a task for them,
// the user picks the save folder, and it is stored and started here as a
// received task). After a start the Tasks page is shown; errors are shown
// as boxes.
//
// Main thread only. Requests to the device run one at a time on the model's
// own work queue, each within a time limit, and their answers are read
// there too, as is the storing of a fetched task; their results are dropped
// once the model is gone.
class DeviceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The device, as the devices page hands it over (a ServerItem).
    Q_PROPERTY(QVariant device READ deviceVariant WRITE setDeviceVariant NOTIFY deviceChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY deviceChanged)
    Q_PROPERTY(QString deviceIcon READ deviceIcon NOTIFY deviceChanged)
    Q_PROPERTY(QString deviceAddress READ deviceAddress NOTIFY deviceChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QStringList selections READ selectionList NOTIFY selectionsChanged)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY filesChanged)
    // Checked when there are files and as many are selected as listed.
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionsChanged)
    // Where a download asks for its save folder; the window's folder panel.
    Q_PROPERTY(FolderPicker* folderPicker READ folderPicker WRITE setFolderPicker NOTIFY
                   folderPickerChanged)
    // The page's collaborators, set where the page declares the model.
    Q_PROPERTY(MessageBoxStack* msgboxStack READ msgboxStack WRITE setMsgboxStack NOTIFY
                   msgboxStackChanged)
    Q_PROPERTY(
        SimpleNavigationStack* navStack READ navStack WRITE setNavStack NOTIFY navStackChanged)
    Q_PROPERTY(DataSourceBaseOnIdx* ds READ ds WRITE setDs NOTIFY dsChanged)

public:
    explicit DeviceModel(QObject* parent = nullptr);
    DeviceModel(ServerItem device, QObject* parent = nullptr);
    ~DeviceModel() override;

    const ServerItem& device() const { return m_device; }
    void setDevice(ServerItem device);
    QVariant deviceVariant() const;
    void setDeviceVariant(const QVariant& device);
    QString deviceName() const;
    QString deviceIcon() const;
    QString deviceAddress() const;

    bool isLoading() const { return m_isLoading; }
    const QSet<QString>& selections() const { return m_selections; }
    QStringList selectionList() const;
    const std::vector<ExpShareFile>& files() const { return m_files; }
    int fileCount() const { return static_cast<int>(m_files.size()); }
    bool allSelected() const;
    FolderPicker* folderPicker() const { return m_folderPicker; }
    void setFolderPicker(FolderPicker* picker);
    MessageBoxStack* msgboxStack() const { return m_msgboxStack; }
    void setMsgboxStack(MessageBoxStack* msgboxStack);
    SimpleNavigationStack* navStack() const { return m_navStack; }
    void setNavStack(SimpleNavigationStack* navStack);
    DataSourceBaseOnIdx* ds() const { return m_ds; }
    void setDs(DataSourceBaseOnIdx* ds);

    // The page came on screen: reads the device's share list again into
    // `ds`. A failure is shown and the earlier list stays.
    Q_INVOKABLE void loadFiles();

    // The address of the file's thumbnail on the device, its type as the
    // encoded query value "mime"; none when the address cannot be made (the
    // file's id is no id).
    std::optional<QUrl> thumbUrl(const ExpShareFile& file) const;

    // What a row shows of the file at `row`: "uid", "name", "mime" and
    // "thumbUrl" ("" when there is none); empty for a row outside the list.
    Q_INVOKABLE QVariantMap fileAt(int row) const;
    // Whether the file at `row` is selected; false outside the list.
    Q_INVOKABLE bool isSelected(int row) const;
    // Selects or unselects the file at `row`; nothing outside the list.
    Q_INVOKABLE void toggleSelect(int row);
    // true selects every listed file (earlier choices stay), false clears
    // the whole selection.
    Q_INVOKABLE void selectAll(bool select);

    // Offers files and folders to the device as a new sent task.
    Q_INVOKABLE void sendFiles(const QList<QUrl>& urls);
    // Asks the device for the shared files `uids`, in this order, then for
    // the save folder, and stores and starts the task the device made.
    Q_INVOKABLE void downloadSelected(const QStringList& uids);

    // The limit on each request to the device (tests shorten it).
    void setRequestTimeLimitMs(int32_t limitMs) { m_requestTimeLimitMs = limitMs; }

signals:
    void deviceChanged();
    void isLoadingChanged();
    void selectionsChanged();
    void filesChanged();
    void folderPickerChanged();
    void msgboxStackChanged();
    void navStackChanged();
    void dsChanged();

private:
    void setLoading(bool loading);
    void requestFiles();
    void finishFiles(std::optional<std::vector<ExpShareFile>> files, const QString& error);
    void insertSelection(const QString& uid);
    void pushErrorBox(const QString& text);
    void showTasksPage();
    void chooseDownloadFolder(const std::shared_ptr<ExpTransferTask>& task,
                              const std::shared_ptr<ExpTransferFileList>& files);
    void storeReceiveTask(const std::shared_ptr<ExpTransferTask>& task,
                          const std::shared_ptr<ExpTransferFileList>& files,
                          const std::string& folderUrl);
    MyDispatchQueue& workQueue();

    const QPointer<DeviceModel> m_self;
    bool m_isLoading = false;
    QSet<QString> m_selections;
    ServerItem m_device;
    QPointer<MessageBoxStack> m_msgboxStack;
    QPointer<SimpleNavigationStack> m_navStack;
    QPointer<DataSourceBaseOnIdx> m_ds;
    QPointer<FolderPicker> m_folderPicker;
    std::shared_ptr<MyDispatchQueue> m_tdq;
    std::vector<ExpShareFile> m_files;
    int32_t m_requestTimeLimitMs = ExpMarlquinHttpClient::kRequestTimeLimitMs;
};
