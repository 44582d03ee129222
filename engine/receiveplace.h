#pragma once

#include "engine/savepaths.h"
#include "platform/uniquefd.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Where a received file or folder is written: below the save folder the
// user chose. The folders between the save folder and the file are made
// and opened one by one without following any link, so nothing found in
// the save folder (a link the user or anyone else put there) can take a
// write out of it. The save folder itself is the user's choice and may be
// reached through a link. Every name below the save folder fits the save
// folder's file-name limit, and shows no control or bidirectional formatting
// character (savedComponent), so the place is settled before a byte is
// written.
struct ReceivePlace {
    // Absolute and normal.
    std::string saveFolder;
    // The components from the save folder down to the file; its name last.
    std::vector<std::string> below;
    // The most bytes of a file name in the save folder.
    size_t nameLimit = kMaxFileNameBytes;

    const std::string& name() const { return below.back(); }
    // The folder that holds the file, and the file itself.
    std::string folderPath() const;
    std::string path() const;
};

// The place of `target` (an absolute path) below `saveFolder`, the task's
// save folder; without one, below the folder that holds `target`. None when
// `target` does not lie below the save folder.
std::optional<ReceivePlace> receivePlace(const std::optional<std::string>& saveFolder,
                                         const std::string& target);

// The place of the entry `subpath` (the folder itself for an empty one) of
// the received folder whose own target is `folderTarget`. None as above, or
// when `subpath` has a component that is not a plain name.
std::optional<ReceivePlace> folderEntryPlace(const std::optional<std::string>& saveFolder,
                                             const std::string& folderTarget,
                                             const std::string& subpath);
// The same below the folder's own place, `folder`: for many entries of one
// folder, whose place (and its file-name limit) is then found once.
std::optional<ReceivePlace> folderEntryPlace(const ReceivePlace& folder,
                                             const std::string& subpath);

// Makes the missing folders below the save folder down to the place's
// folder (`Upto::Folder`) or down to the place itself (`Upto::Place`, for a
// received folder level) and opens the last. -1 with errno set when one
// cannot be made or is no folder (a link counts as none).
enum class Upto { Folder, Place };
platform::UniqueFd makeFoldersOf(const ReceivePlace& place, Upto upto);
// The folder that holds the place's file, opened (O_PATH) one folder at a
// time, at any depth, without following a link below the save folder and
// without making anything; invalid, with errno set, when it cannot be
// (ENOENT when a folder on the way is gone).
platform::UniqueFd openFolderOf(const ReceivePlace& place);

// A path as paths are compared here: lexically normal ("a/./b" is "a/b").
std::string normalPath(const std::string& path);
