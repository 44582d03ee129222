#pragma once

#include "core/records/transferfile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Where the files of a received task are written. The file names and any
// relative folder come from the sending peer; the save folder is the user's
// choice, so nothing a peer sends may place a file outside it.

// The most bytes a file name may have on the file systems we write to.
inline constexpr size_t kMaxFileNameBytes = 255;

// `name` with " (n)" (none for n = 0; before the extension of a file, at the
// end of a folder or of a name that only starts with a dot) in at most
// `limit` bytes: where it is longer, the part before the extension is cut,
// never inside a UTF-8 character, so the extension and the number stay. An
// extension too long to leave room for a character is cut with the rest.
std::string fittedName(const std::string& name, size_t limit, int n = 0, bool isFolder = false);

// One component of a saved path from a name a peer chose: its control and
// bidirectional formatting characters as stand-ins (withVisibleControls),
// fitted to `limit` bytes. The same name always gives the same component.
std::string savedComponent(const std::string& name, size_t limit);

// `saveRoot`, then the components of `subPath` and of the record's `root`,
// then the record's file name made safe (pathutil::encodeFileNameWin); the
// components that come from the peer as savedComponent makes them.
// None when `saveRoot` is not absolute, the file name is empty, "." or "..",
// `subPath` or `root` is absolute or has an empty, "." or ".." component, or
// the result would not lie below `saveRoot`.
std::optional<std::string> savePathBelow(const TransferFile& file, const std::string& saveRoot,
                                         const std::string& subPath);

// `path` with " (n)" before the extension of its last component
// ("a/name (2).ext"); a folder, and a name that only starts with a dot, take
// it at the end ("a/name (2)", ".profile (2)"). The last component is
// fitted to kMaxFileNameBytes.
std::string numberedPath(const std::string& path, int n, bool isFolder);

// Gives files of one task that would be written to the same path paths of
// their own: the first keeps its path, later ones get "name (1).ext",
// "name (2).ext", ... (a folder "name (1)"), skipping every path another
// file of the task already has. Files without a save path are left alone.
void makeSavePathsUnique(std::vector<TransferFile>& files);
