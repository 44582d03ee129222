/*
 * Opens a task's database either read-write, creating the file with the script when it is missing,
 * or as a read-only snapshot of a file that already exists. Both forms return true at once for a
 * handle that is already open, and report a failure through lastError.
 */
#include "core/store/storeopen.h"

#include "core/store/sqlite3db.h"
#include "core/util/stringutil.h"

bool openStoreDatabase(Sqlite3DB& db, const std::string& path, const char* script,
                       std::string& lastError, StoreAccess access) {
    if (access == StoreAccess::ReadWrite) {
        return openStoreDatabase(db, path, script, lastError);
    }
    if (db.isOpen()) {
        return true;
    }
    // A snapshot never creates the file, so a missing or unreadable file fails here, with the
    // error code in the message.
    if (!db.openSnapshot(path)) {
        lastError = stringFormat("DB Error(%d): %s", db.lastErrorCode(), db.lastError().c_str());
        return false;
    }
    return true;
}

bool openStoreDatabase(Sqlite3DB& db, const std::string& path, const char* script,
                       std::string& lastError) {
    if (db.isOpen()) {
        return true;
    }
    std::string error;
    switch (db.openOrCreate(path, script, error)) {
        case Sqlite3DB::OpenResult::Opened:
            return true;
        case Sqlite3DB::OpenResult::ExistingFailed:
            lastError = stringFormat("DB Error(%d): %s", db.lastErrorCode(), error.c_str());
            return false;
        // Failures to create the file or run the script pass on the library's message unchanged,
        // with no code prefix.
        default:
            lastError = error;
            return false;
    }
}
