#pragma once

#include "core/records/transferfile.h"
#include "core/server/marlquinhttpserver.h"

#include <cstdint>
#include <string>

// What the sending device answers to a "/file/read" of one of its task's
// files: one chunk of the file, or the listing of one level of a folder.

// The body of the peer server's onReadFile slot. Gives a receiver up to
// `size` bytes of the file from `offset` on, as an open chunk that is read
// while it is sent (`buffer` is not used), or, for a folder record, the
// listing of the folder level named by `subpath` (or a chunk of the file it
// names). The file is found through the bookmark kept when it was chosen
// (a shared item's is its share's), else its `uri`; that place is opened
// without waiting and following no link, since its links were resolved
// when it was chosen; only a regular file is read ("Not a regular file."
// otherwise). An image gets its task thumbnail first, made from the file
// opened. A `subpath` is resolved beneath the sent folder only: one that is
// absolute or has an empty, "." or ".." component is refused, and a link
// inside the folder is followed only while it stays inside, so no request
// can reach anything outside the folder. A listing leaves out the links
// that lead out and those to a folder the listed level is already in.
MarlquinHttpServer::OnReadFileResult readSentFile(const std::string& tid, const TransferFile& file,
                                                  const std::string& subpath, int64_t offset,
                                                  char* buffer, int32_t size);
