#pragma once

#include <string>

class Sqlite3DB;

// Opens a task's database file, or creates it with `script`, as the task
// manifest and folder databases do. An existing file that does not open gives
// "DB Error(<code>): <message>"; a failure to create gives the library's
// message; a failed script gives its message and leaves no file behind.
bool openStoreDatabase(Sqlite3DB& db, const std::string& path, const char* script,
                       std::string& lastError);

// How a store reads its task's databases.
enum class StoreAccess {
    ReadWrite,
    // For reading only, making nothing on the disk (Sqlite3DB::openSnapshot):
    // the records of a task set aside for deletion, which nobody writes.
    Snapshot,
};

// openStoreDatabase, or for a snapshot the file that exists, read only.
bool openStoreDatabase(Sqlite3DB& db, const std::string& path, const char* script,
                       std::string& lastError, StoreAccess access);
