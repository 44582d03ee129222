#pragma once

#include "core/store/transfertaskdb.h"

#include <optional>
#include <string>

// Remembered places of the files and folders the user chose: the files a
// task sends or a share offers, and the save folder of a received task.
//
// A bookmark is a small file `urls/<id>_<send|recv>/<key>` in the data
// directory holding the place's absolute path. It goes "stale" when nothing
// exists at that path any more; it still resolves then, because a save
// folder or file may come back. There are no access grants to take on this
// platform, so callers need no access scope around the places they open.
//
// Ids and keys name folders and files here, and some come from peers: every
// operation refuses an id or key that is not a well-formed id (isValidId),
// saving false, loading none, removing nothing.
//
// Places cross this interface as file URLs (core/util/fileurl.h).
using BookmarkSide = TransferTaskDb::Direction;

// `urls/<tid>_send` or `urls/<tid>_recv`, made when missing.
std::optional<std::string> bookmarkDir(const std::string& tid, BookmarkSide side);
// bookmarkDir(tid, side) / key.
std::optional<std::string> bookmarkFilePath(const std::string& tid, const std::string& key,
                                            BookmarkSide side);

// Writes the bookmark of `url` (a file URL of something that exists), replacing
// one stored under the same id, key and side. A place to send is kept with
// its links resolved, as they lead now: the sender opens it following no
// link, so a link that was not there when it was chosen is never followed. False for a bad id or
// key, a URL that is no local file URL, a missing file ("saveUrlBookmark(...) failed: ..." goes to
// stderr) or a failed write.
bool saveUrlBookmark(const std::string& url, const std::string& tid, const std::string& key,
                     BookmarkSide side);

// The file URL stored under the id, key and side; none when nothing is
// stored or the stored data does not resolve. A stale bookmark is stored
// again (which succeeds once its place exists again).
std::optional<std::string> loadUrlBookmark(const std::string& tid, const std::string& key,
                                           BookmarkSide side);

// The file URL of stored bookmark data, and whether it is stale. None, with
// "URLByResolvingBookmarkData failed: ..." on stderr, for data that holds no
// absolute path.
std::optional<std::string> resolveUrlBookmark(const std::string& data, bool& stale);

// Removes one bookmark; a missing one and errors are ignored.
void removeUrlBookmark(const std::string& tid, const std::string& key, BookmarkSide side);
// Removes the folder of every bookmark of a task (or share) and side.
void removeUrlBookmarks(const std::string& tid, BookmarkSide side);
