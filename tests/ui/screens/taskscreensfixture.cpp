/*
 * Backs the QML tests of the task and share screens. Each reset stops a running engine, closes the
 * shared-files database and replaces the data directory and file folder with new ones. addTask and
 * addShare then store tasks and shares there, and startEngine loads them. openUrl stands in for
 * the desktop's file opener: it records each URL and announces the change through opened().
 */
#include "tests/ui/screens/taskscreensfixture.h"

#include <QFile>
#include <QImage>

#include "bridge/expsharefile.h"
#include "bridge/expsharefilesdb.h"
#include "bridge/taskmgr.h"
#include "core/store/sharefilesdb.h"
#include "core/util/fileurl.h"
#include "engine/thumbnails.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"
#include "tests/ui/support/taskseed.h"

using namespace Qt::StringLiterals;

namespace {

// A small one-colour picture. image.save picks the format from the path's suffix and returns false
// when the file could not be written.
bool writePicture(const QString& path) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0x02, 0xBA, 0xFF));
    return image.save(path);
}

}  // namespace

// A new fixture starts from a reset, so it already has its own data directory and folder before
// any test uses it.
TaskScreensFixture::TaskScreensFixture(QObject* parent) : QObject(parent) {
    reset();
}

// The engine is stopped only if startEngine ran and no reset has stopped it since. The
// shared-files database is closed either way.
TaskScreensFixture::~TaskScreensFixture() {
    if (m_engineRunning) {
        taskseed::stopEngine();
    }
    ShareFilesDb::close();
}

QString TaskScreensFixture::folder() const {
    return QString::fromStdString(m_files->str());
}

void TaskScreensFixture::reset() {
    // The engine is stopped before the database is closed and the directories are dropped, so it
    // no longer runs over storage that is about to be replaced.
    if (m_engineRunning) {
        taskseed::stopEngine();
        m_engineRunning = false;
    }
    ShareFilesDb::close();
    m_files.reset();
    // The old data directory guard is released before the new one is made, so two guards never
    // exist at once. The files folder goes first.
    m_dataDir.reset();
    m_dataDir = std::make_unique<DataDirGuard>();
    m_files = std::make_unique<TempDir>();
    m_openedUrls.clear();
}

QVariantMap TaskScreensFixture::addTask(const QString& direction, int created, const QString& peer,
                                        const QVariantList& files) {
    std::vector<taskseed::SeedFile> seeds;
    // Each map becomes one seed. Missing keys fall back to text/plain, a total of 1000, status 0,
    // offset 0, and empty error and description. For example, {name: "a.txt"} gives a 1000-byte
    // text/plain file at offset 0.
    for (const QVariant& entry : files) {
        const QVariantMap file = entry.toMap();
        taskseed::SeedFile seed(file.value(u"name"_s).toString().toStdString());
        seed.mime = file.value(u"mime"_s, u"text/plain"_s).toString().toStdString();
        seed.total = file.value(u"total"_s, 1000).toLongLong();
        seed.status = file.value(u"status"_s, 0).toInt();
        seed.offset = file.value(u"offset"_s, 0).toLongLong();
        seed.error = file.value(u"error"_s).toString().toStdString();
        seed.desc = file.value(u"desc"_s).toString().toStdString();
        seeds.push_back(seed);
    }
    // Any direction other than "send" stores a receive task. The file uids are returned in the
    // order storeTask lists them, so QML can pass them to later calls.
    const taskseed::StoredTask task = taskseed::storeTask(
        direction == u"send"_s ? taskseed::Direction::Send : taskseed::Direction::Receive, created,
        peer.toStdString(), m_files->str(), seeds);
    QVariantList fileIds;
    for (const TransferFile& file : task.files) {
        fileIds.append(QString::fromStdString(file.uid));
    }
    return {{u"uid"_s, QString::fromStdString(task.task.uid)}, {u"fileIds"_s, fileIds}};
}

// The engine is marked running before it is known to have loaded. reset and the destructor then
// stop it even when startEngine returns false after its wait.
bool TaskScreensFixture::startEngine() {
    m_engineRunning = true;
    return taskseed::startEngine();
}

int TaskScreensFixture::taskCount() const {
    return TaskMgr::taskCount();
}

void TaskScreensFixture::startTask(const QString& tid, bool fromMe) {
    TaskMgr::startTaskWithTid(tid.toStdString(), fromMe);
}

bool TaskScreensFixture::writeThumbnail(const QString& tid, bool fromMe, const QString& fid,
                                        const QString& mime) {
    // fromMe picks the send side. When thumbnailPath gives no path for the file, nothing is
    // written and the result is false.
    const std::optional<std::string> path = thumbnailPath(
        tid.toStdString(), fromMe ? taskseed::Direction::Send : taskseed::Direction::Receive,
        fid.toStdString(), mime.toStdString());
    return path && writePicture(QString::fromStdString(*path));
}

void TaskScreensFixture::addShare(const QString& name) {
    // The file is made in the fixture's folder under `name`. If the open fails, the file gets no
    // content but is still added to the shared list.
    const QString path = folder() + u'/' + name;
    if (name.endsWith(u".png"_s)) {
        writePicture(path);
    } else {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("content");
        }
    }
    // The path is encoded with Qt's file-name encoding before it is turned into a file URL.
    ExpShareFilesDb::addFile(
        *ExpShareFile::createWithUrl(fileurl::fromPath(QFile::encodeName(path).toStdString())));
}

int TaskScreensFixture::shareCount() const {
    return static_cast<int>(ExpShareFilesDb::files().size());
}

bool TaskScreensFixture::sharingEnabled() const {
    return ExpShareFilesDb::enabled();
}

void TaskScreensFixture::clearOpened() {
    // Both this method and openUrl emit opened() after changing the list, so the openedUrls
    // property is re-read.
    m_openedUrls.clear();
    emit opened();
}

void TaskScreensFixture::openUrl(const QUrl& url) {
    m_openedUrls.append(url.toString());
    emit opened();
}
