#pragma once

#include "core/store/taskdirfiledb.h"
#include "engine/foldernaming.h"
#include "engine/taskkey.h"

#include <memory>
#include <string>

// What every job that works on one folder of a task shares: the folder's
// database and the entries being named.
struct FolderShared {
    explicit FolderShared(std::string databasePath) : db(std::move(databasePath)) {}
    TaskDirFileDb db;
    FolderNaming naming;
};

// The one shared state of a folder of a task. Two database objects could
// both create a new database file at once and remove each other's file, so
// all users get the same one while any of them holds it; it closes when the
// last one lets it go.
std::shared_ptr<FolderShared> folderShared(const TaskKey& key, const std::string& fid);
// The database of that state.
std::shared_ptr<TaskDirFileDb> folderDatabase(const TaskKey& key, const std::string& fid);
