#pragma once

#include "core/records/transferfile.h"

#include <optional>
#include <string>
#include <vector>

// Where the files of a received task are written. The file names and any
// relative folder come from the sending peer; the save folder is the user's
// choice, so nothing a peer sends may place a file outside it.

// `saveRoot`, then the components of `subPath` and of the record's `root`,
// then the record's file name made safe (pathutil::encodeFileNameWin).
// None when `saveRoot` is not absolute, the file name is empty, "." or "..",
// `subPath` or `root` is absolute or has an empty, "." or ".." component, or
// the result would not lie below `saveRoot`.
std::optional<std::string> savePathBelow(const TransferFile& file, const std::string& saveRoot,
                                         const std::string& subPath);

// `path` with " (n)" before the extension of its last component
// ("a/name (2).ext"); a folder, and a name that only starts with a dot, take
// it at the end ("a/name (2)", ".profile (2)").
std::string numberedPath(const std::string& path, int n, bool isFolder);

// Gives files of one task that would be written to the same path paths of
// their own: the first keeps its path, later ones get "name (1).ext",
// "name (2).ext", ... (a folder "name (1)"), skipping every path another
// file of the task already has. Files without a save path are left alone.
void makeSavePathsUnique(std::vector<TransferFile>& files);
