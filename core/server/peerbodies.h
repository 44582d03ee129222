#pragma once

#include "core/records/serverinfo.h"
#include "core/records/transferfile.h"
#include "core/records/transfertask.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Readers of the peer routes' request bodies. Bodies are read leniently: a
// body that is not JSON reads as an object without members, so every text
// member is "", every number 0 and every boolean false. Nothing here checks
// ids; the routes do that before any id reaches a store.
namespace peerbodies {

// POST "/file/read".
struct FileRead {
    std::string tid;
    std::string fid;
    std::string subpath;
    int64_t offset = 0;
};

// POST "/task/recv/progress": the file status message.
struct Progress {
    std::string tid;
    std::string fid;
    TransferFileStatus status;
};

// POST "/task/recv/notif".
struct Notif {
    std::string tid;
    bool accept = false;
};

// POST "/task/recv": read with the peer-form reader, so "root" and every
// file's location, thumbnail, save path and status never come from a peer.
struct TaskOffer {
    TransferTask task;
    std::vector<TransferFile> files;
};

// POST "/share/req".
struct ShareReq {
    // "server" is an object and "fids" counts at least one element.
    bool wellFormed = false;
    ServerInfo requester;
    // Each element of "fids" read as text, in order.
    std::vector<std::string> fids;
};

FileRead parseFileRead(const std::string& body);
Progress parseProgress(const std::string& body);
Notif parseNotif(const std::string& body);
TaskOffer parseTaskOffer(const std::string& body);
ShareReq parseShareReq(const std::string& body);
// "tid" of "/task/recv/start" and "/task/recv/stop".
std::string parseTaskId(const std::string& body);

// The JSON tokens of `text` (objects, arrays, strings, keys included, and
// other values), counted without parsing and up to `stopAfter` + 1 at the
// most: what parsing it would cost, known before paying it.
size_t countJsonTokens(std::string_view text, size_t stopAfter);

// True for "" (the shared item itself) and for a relative path whose
// components are all real names: no leading "/", no empty, "." or ".."
// component, no backslash and no NUL. Such a path cannot leave the folder it
// is joined to (symbolic links inside that folder aside).
bool isSafeSubpath(std::string_view subpath);

}  // namespace peerbodies
