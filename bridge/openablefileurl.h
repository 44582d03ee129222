#pragma once

#include <string>

// URLs that the interface hands to the desktop's opener for the files of
// tasks. Opening must show a file, never run it.

// The file URL of a sent file's `uri`: a file URL (re-encoded) or an
// absolute path as its URL; "" for a photo-library item ("media://") and
// for anything else that names no local file.
std::string sentFileOpenUrl(const std::string& uri);

// The file URL to open a received file saved at `savePath` (an absolute
// path, or a file URL): the file's own URL when opening can only show it,
// else its folder's URL. "" when the save path names no absolute local path.
std::string receivedFileOpenUrl(const std::string& savePath);

// Whether a desktop would start a file of this name as a program or
// launcher rather than show it, judged by its extension in any case.
bool isLaunchableFileName(const std::string& name);
