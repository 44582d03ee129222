#pragma once

#include "core/store/transfertaskdb.h"
#include "engine/taskkey.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The temporary files a received task's downloads leave in its save folder
// ("<name>.<tag>.downloading", temporaryname.h). Once the task is removed
// nothing refers to them any more, so they go with it: only files that carry
// the tag of one of the task's own files, beneath that file's place, reached
// without following any link. A finished file is never one of them. The
// bytes of a download recorded done that still waits for its name (a device
// stopped between the two steps) get that name instead: the files a task
// finished stay. A task that an earlier version ran may also have that
// version's temporary files, whose tags a sender could know: those go too,
// also one that entries of a folder shared (whose bytes it holds cannot be
// told), but never one at a name where a file of the task was saved, and one
// of a download recorded done gets its name only when it holds the bytes
// recorded.

// The longest wait for a download of the removed task that still writes a
// temporary file: its run has ended, and it lets go once its abort is seen.
inline constexpr int kLeftoverWaitMs = 3000;

// Text of a removal that removed the task but left some of its files; the
// list of those files follows, each with its reason.
inline constexpr const char* kLeftoversStayedError =
    "The task was deleted, but some of its files could not be deleted or given their names: ";

// The bytes of a finished download that wait for their name.
struct UnnamedDownload {
    std::string name;  // in the folder that holds them
    size_t nameLimit = 0;
    // An earlier version's file: named only when it holds that many bytes.
    std::optional<int64_t> size;
};

// Where one file of the task may have left temporary files.
struct LeftoverPlace {
    // The save folder (the user's choice, which may be reached through a
    // link) and the folders below it down to where the files are.
    std::string saveFolder;
    std::vector<std::string> below;
    // A received folder: its whole tree; a plain file: its folder alone.
    bool wholeTree = false;
    // A plain file's temporary name; for a folder, what the tags of its
    // entries' temporary files begin with. Empty when the task has no key,
    // and for a plain file recorded done.
    std::string temporaryName;
    std::string fileTag;
    // What the names of an earlier version's temporary files of the file
    // end with; empty when the task never had any.
    std::string legacySuffix;
    // Paths that stay: where an earlier version's names are looked for, the
    // places where the task's files were saved.
    std::set<std::string> kept;
    // Downloads recorded done, by the path of their temporary files.
    std::map<std::string, UnnamedDownload> unnamed;

    bool isTemporaryName(const std::string& name) const;
    // Whether the only files to look for are the unnamed ones (a plain file
    // recorded done).
    bool unnamedOnly() const;
};

// The places of the received task's files (none for a sent task), and the
// folders whose entries could not be read, as "<path> (<reason>)": what is
// there stays, since it may be the bytes of a finished entry.
struct LeftoverPlan {
    std::vector<LeftoverPlace> places;
    std::vector<std::string> unread;
};

// Reads the plan from `store`, which holds the task (set aside for its
// deletion), and from the task's bookmarks, so it is taken before they are
// removed. False, with `error`, when the task's files cannot be read.
bool leftoverPlacesOf(const TaskKey& key, TransferTaskDb& store, LeftoverPlan& plan,
                      std::string& error);

// What a sweep of those places left: each file that stayed (and each folder
// that could not be searched) as "<path> (<reason>)", and whether `stopping`
// ended it before every place was swept.
struct LeftoverSweep {
    std::vector<std::string> stayed;
    bool interrupted = false;
};

// Deletes the temporary files at those places, and names the unnamed ones.
// `stopping`, asked between folders, ends it early (the engine stops).
LeftoverSweep removeLeftovers(const std::vector<LeftoverPlace>& places,
                              const std::function<bool()>& stopping = {});
