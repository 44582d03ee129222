#pragma once

#include "bridge/exptransferfilelist.h"

#include <optional>
#include <string>

// Adds the file or folder at `url` (a file URL) to the files of the new
// task `tid`: a record with a fresh id, the task id, `root` (none: ""), the
// URL as `uri`, its last path component as name, "inode/directory" and size
// 0 for a folder, else the type of its extension and its size on disk (0
// when it cannot be read), and `shareId` (none: "") as `shareid`. The URL's
// bookmark is saved on the send side under the task id and the new file id;
// a failure to save it does not stop the record from being added. A shared
// item (`shareId` given) gets no bookmark of its own: it is read through
// its share's, kept when it was shared, and so is its kind and size,
// following no link. No URL,
// a "media" URL, or a text without a URL scheme adds nothing.
//
// Touches no engine state; may run on any thread.
void appendTransferFileFromUrl(const std::string& tid, ExpTransferFileList& list,
                               const std::optional<std::string>& url,
                               const std::optional<std::string>& root = std::nullopt,
                               const std::optional<std::string>& shareId = std::nullopt);
