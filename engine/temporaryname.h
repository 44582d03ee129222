#pragma once

#include "engine/savepaths.h"

#include <cstddef>
#include <string>

// The names of the temporary files that a received task's downloads write,
// "<name>.<tag>.downloading". The tag is made from a key of the task's own,
// which is kept with the task and never leaves this device, and from the
// file and, for an entry of a folder, the entry: every plain file and every
// entry of every task has a temporary file of its own, and no sender can
// name a file like one of them.

inline constexpr const char* kDownloadingSuffix = ".downloading";

// What the tags of one file of a task begin with (a plain file, or a folder
// and all its entries).
std::string fileTemporaryTag(const std::string& key, const std::string& tid,
                             const std::string& fid);
// The tag of that file (`subpath` empty) or of the folder's entry `subpath`.
std::string temporaryTag(const std::string& key, const std::string& tid, const std::string& fid,
                         const std::string& subpath);
// "<name>.<tag>.downloading" in at most `limit` bytes: a long name is
// shortened, never inside a character.
std::string temporaryName(const std::string& name, const std::string& tag,
                          size_t limit = kMaxFileNameBytes);
// Whether `name` is a temporary name whose tag begins with `fileTag`.
bool isTemporaryNameOf(const std::string& name, const std::string& fileTag);

// The tag earlier versions gave the temporary files of a file of a task,
// from the task and file ids alone: one for a plain file, and one shared by
// all entries of a folder.
std::string legacyTemporaryTag(const std::string& tid, const std::string& fid);
