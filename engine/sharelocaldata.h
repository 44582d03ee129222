#pragma once

#include "core/records/sharefile.h"

#include <optional>
#include <string>

// What this device keeps of its own shares besides their database rows: a
// folder per share under `share_files` in the data directory, holding the
// thumbnail of a shared image, and the bookmark of the shared place.

// `share_files/<uid>` in the data directory (not made here); none when
// `uid` is not a well-formed id.
std::optional<std::string> shareFilesDir(const std::string& uid);

// A new share (fresh id, not stored) of the place at `url`: `uri` is the URL,
// the name and media type are the given ones or else the URL's last path
// component and the type of its extension. Every share gets its folder; an
// image gets a thumbnail there, named after `thumbnailName` or else after
// the name, whose location `thumb` holds as a file URL. The place's
// bookmark is saved under the share id on the send side, except for a
// "media" URL. Failures along the way leave the share as far as it got.
ShareFile createShareFromUrl(const std::string& url, const std::optional<std::string>& name,
                             const std::optional<std::string>& mime,
                             const std::optional<std::string>& thumbnailName);

// Removes the share's folder with its thumbnail and the share's bookmark;
// missing data and errors are ignored. The shared file itself is untouched.
void removeShareLocalData(const std::string& uid);
