#pragma once

#include "core/store/taskdirfiledb.h"
#include "engine/taskkey.h"

#include <memory>
#include <string>

// The one database object of a folder of a task, shared by every job that
// works on that folder. Two objects could both create a new database file at
// once and remove each other's file, so all users get the same object while
// any of them holds it; it closes when the last one lets it go.
std::shared_ptr<TaskDirFileDb> folderDatabase(const TaskKey& key, const std::string& fid);
