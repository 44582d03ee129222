#include "core/store/storeopen.h"

#include "core/store/sqlite3db.h"
#include "core/util/stringutil.h"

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
        default:
            lastError = error;
            return false;
    }
}
