#pragma once

#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "core/server/sentfilecache.h"
#include "core/store/transfertaskdb.h"

#include <string>

class MarlquinHttpServer;
struct PeerResponse;

// Lookups and answers shared by the routes. Each check returns false when it
// has already set the answer, and the route then ends.
namespace routesupport {

inline constexpr const char* kInvalidFile = "Invalid File.";
inline constexpr const char* kInvalidTask = "Invalid Task.";
inline constexpr const char* kInvalidTarget = "Invalid Target.";

// The file `fid` of the task `tid` in `store`. Ids come from the peer and
// are checked before they reach the store; one that fails the check names
// no task and is answered like an unknown one (404 "Invalid File."). A
// store failure, which includes a task without that file, answers 500 with
// the store's text. Through `cache`, when given, the file comes without its
// status.
bool findFile(TransferTaskDb& store, const std::string& tid, const std::string& fid,
              TransferFile& file, PeerResponse& res, SentFileCache* cache = nullptr);

// The task `tid` in `store`. A read failure, an unknown task among them,
// answers 500 with the store's text (an id that fails the check likewise);
// a task without an id answers 403 "Invalid Task.".
bool findTask(TransferTaskDb& store, const std::string& tid, TransferTask& task, PeerResponse& res);

// Whether a file made from the share list may still be served. Files that
// did not come from the share list always may.
enum class SharingSwitch { Consulted, Ignored };
bool shareStillOffered(const TransferFile& file, SharingSwitch sharingSwitch, PeerResponse& res);

// Asks onReadThumb for `thumb` and answers with the image or its error.
void answerThumbnail(const MarlquinHttpServer& server, const std::string& thumb,
                     const std::string& mime, PeerResponse& res);

}  // namespace routesupport
