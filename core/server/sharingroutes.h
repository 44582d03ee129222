#pragma once

class MarlquinHttpServer;
struct PeerRequest;
struct PeerResponse;

// The routes through which other devices list, preview and request the
// files this device shares.
namespace sharingroutes {

// GET "/share/thumb/(uid)": a shared item's thumbnail, without a password.
void shareThumb(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res);
// POST "/share/files": the shared items, or none while sharing is off.
void shareFiles(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res);
// POST "/share/req": turns requested items into a new task that the
// requester then pulls like any offered task.
void shareReq(const MarlquinHttpServer& server, const PeerRequest& req, PeerResponse& res);

}  // namespace sharingroutes
