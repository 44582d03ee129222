#pragma once

class MarlquinHttpServer;
struct PeerRequest;
struct PeerResponse;

// The routes that carry a transfer. "/task/recv" is answered by the device
// that is offered a task; all others by the sending device, which looks the
// task up in its send-side store.
namespace filetaskroutes {

// POST "/file/read": one chunk of a file from an offset, or a folder listing.
void fileRead(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res);
// GET "/file/thumb/(tid)/(fid)": the thumbnail of a file, without a password.
void fileThumb(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res);
// POST "/task/recv": a peer offers a task.
void taskRecv(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res);
// POST "/task/recv/notif": the receiver accepted or refused an offer.
void taskRecvNotif(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res);
// POST "/task/recv/progress": the receiver reports the status of one file.
void taskRecvProgress(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res);
// POST "/task/recv/start" and "/task/recv/stop".
void taskRecvStart(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res);
void taskRecvStop(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res);

}  // namespace filetaskroutes
