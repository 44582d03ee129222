#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

class DataDirGuard;
class TempDir;

// What the share and task screens' tests build on: a fresh data directory
// and folder of files per test, tasks and shares stored there, the engine
// started over them, and the desktop's opener replaced by a recorder.
class TaskScreensFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY opened)
    Q_PROPERTY(QString folder READ folder CONSTANT)

public:
    explicit TaskScreensFixture(QObject* parent = nullptr);
    ~TaskScreensFixture() override;

    QStringList openedUrls() const { return m_openedUrls; }
    // The folder the tasks' files are read from or saved into.
    QString folder() const;

    // Stops the engine and starts over with an empty data directory.
    Q_INVOKABLE void reset();
    // Stores a task ("send" or "recv") with one file per entry of `files`
    // ({name, mime, total, status, offset, error, desc}); returns
    // {uid, fileIds}.
    Q_INVOKABLE QVariantMap addTask(const QString& direction, int created, const QString& peer,
                                    const QVariantList& files);
    // Starts the engine over the stored tasks; false when it did not load.
    Q_INVOKABLE bool startEngine();
    Q_INVOKABLE int taskCount() const;
    // Starts a task, as the popup's Start does.
    Q_INVOKABLE void startTask(const QString& tid, bool fromMe);
    // Writes a small picture as the thumbnail of a task's file.
    Q_INVOKABLE bool writeThumbnail(const QString& tid, bool fromMe, const QString& fid,
                                    const QString& mime);
    // Makes a file (an image for a ".png" name) in the folder and shares it.
    Q_INVOKABLE void addShare(const QString& name);
    Q_INVOKABLE int shareCount() const;
    Q_INVOKABLE bool sharingEnabled() const;
    Q_INVOKABLE void clearOpened();

public slots:
    // The desktop's opener for file URLs in these tests.
    void openUrl(const QUrl& url);

signals:
    void opened();

private:
    std::unique_ptr<DataDirGuard> m_dataDir;
    std::unique_ptr<TempDir> m_files;
    QStringList m_openedUrls;
    bool m_engineRunning = false;
};
