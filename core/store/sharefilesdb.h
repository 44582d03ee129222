#pragma once

#include "core/records/sharefile.h"

#include <string>
#include <vector>

class Sqlite3DB;

// The files and folders this device shares, and the sharing switch, in the
// database `share` of the data directory. One connection serves the whole
// process: the first operation opens it, close() checkpoints and closes it.
//
// Threads: every operation may be called on any thread at any time; each one
// holds one process-wide lock for its run, so the connection is opened once
// even when threads race to it, and close() never pulls it from under a
// running operation. An operation after close() opens the database again.
class ShareFilesDb {
public:
    ShareFilesDb() = delete;

    static bool open();
    // The shutdown step: checkpoint and close. Not left to a static
    // destructor, which could run while other threads still use the database.
    static void close();

    // False until sharing is first switched on.
    static bool enabled();
    static void setEnable(bool enable);
    // Appends every share, folders first, then by name in byte order.
    static void files(std::vector<ShareFile>& files);
    // True and `file` filled when the share exists; `file` untouched otherwise.
    static bool fileByUid(const std::string& uid, ShareFile& file);
    // Replaces a share with the same id. A share without a well-formed id is
    // not stored: the id later names its folder of thumbnails.
    static void addFile(const ShareFile& file);
    static bool isFileUriExists(const std::string& uri);
    static bool isFileUidExists(const std::string& uid);
    static void removeByUid(const std::string& uid);

private:
    static Sqlite3DB& instance();
    static bool openLocked();
};
