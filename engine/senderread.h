#pragma once

#include "core/records/transferfile.h"
#include "core/server/marlquinhttpserver.h"

#include <cstdint>
#include <string>

// What the sending device answers to a "/file/read" of one of its task's
// files: one chunk of the file, or the listing of one level of a folder.

// The body of the peer server's onReadFile slot. Gives a receiver up to
// `size` bytes of the file from `offset` on (a regular file's as an open
// chunk that is read while it is sent, other files' read into `buffer`),
// or, for a folder
// record, the listing of the folder level named by `subpath` (or a chunk of
// the file it names). The file is found through its
// bookmark, else its `uri`; an image gets its task thumbnail first. A
// `subpath` is resolved inside the sent folder only: one that is absolute or
// has an empty, "." or ".." component is refused, so no request can name
// anything outside the folder.
MarlquinHttpServer::OnReadFileResult readSentFile(const std::string& tid, const TransferFile& file,
                                                  const std::string& subpath, int64_t offset,
                                                  char* buffer, int32_t size);

// The listing of one folder level as the receiver reads it: a JSON array of
// {"subpath": name, "isdir": bool, "total": bytes} in the order the file
// system enumerates the folder. Links count as what they point to; entries
// that are then neither a folder nor a regular file are left out. False,
// with `error`, when the folder cannot be enumerated.
bool listFolderLevel(const std::string& folder, std::string& listing, std::string& error);
