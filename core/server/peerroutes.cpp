/*
 * Holds the peer API's route table as a constant array and maps each body kind to its byte and
 * JSON-token limits from peerlimits. Each entry pairs a method and path pattern with the password
 * rule and body kind that the server applies before calling its handler.
 */
#include "core/server/peerroutes.h"

#include "core/records/serverinfo.h"
#include "core/server/filetaskroutes.h"
#include "core/server/peerexchange.h"
#include "core/server/peerlimits.h"
#include "core/server/sharingroutes.h"

namespace {

using Method = PeerRoute::Method;
using Password = PeerRoute::Password;
using Body = PeerRoute::Body;

// GET "/": this device's record. Only a client that presented the password
// gets here, so the record carries the real one: peers take it from there.
void deviceInfo(const MarlquinHttpServer&, const PeerRequest&, PeerResponse& res) {
    res.setJson(ServerInfo::me().toJson(ServerInfo::Pwd::Real));
}

// The thumbnail patterns capture one or two path segments that contain no slash; these groups
// become PeerRequest::pathIds and are read through pathId(). Body::Large routes take up to
// kMaxBodyBytes and 14 tokens per offered file, 140000 in all.
constexpr PeerRoute kRoutes[] = {
    {Method::Get, "/", Password::Checked, Body::None, deviceInfo},
    {Method::Post, "/file/read", Password::Checked, Body::Small, filetaskroutes::fileRead},
    {Method::Get, "/file/thumb/([^/]+)/([^/]+)", Password::NotChecked, Body::None,
     filetaskroutes::fileThumb},
    {Method::Post, "/task/recv", Password::Checked, Body::Large, filetaskroutes::taskRecv},
    {Method::Post, "/task/recv/notif", Password::Checked, Body::Small,
     filetaskroutes::taskRecvNotif},
    {Method::Post, "/task/recv/progress", Password::Checked, Body::Small,
     filetaskroutes::taskRecvProgress},
    {Method::Post, "/task/recv/start", Password::Checked, Body::Small,
     filetaskroutes::taskRecvStart},
    {Method::Post, "/task/recv/stop", Password::Checked, Body::Small, filetaskroutes::taskRecvStop},
    {Method::Get, "/share/thumb/([^/]+)", Password::NotChecked, Body::None,
     sharingroutes::shareThumb},
    {Method::Post, "/share/files", Password::Checked, Body::Small, sharingroutes::shareFiles},
    {Method::Post, "/share/req", Password::Checked, Body::Large, sharingroutes::shareReq},
};

}  // namespace

std::span<const PeerRoute> peerRoutes() {
    return kRoutes;
}

size_t maxBodyBytes(PeerRoute::Body body) {
    switch (body) {
        // A GET carries no body, so both of its limits are zero.
        case Body::None:
            return 0;
        case Body::Small:
            return peerlimits::kMaxSmallBodyBytes;
        case Body::Large:
            return peerlimits::kMaxBodyBytes;
    }
    // Reached only for a value outside the enum, which then allows no body.
    return 0;
}

size_t maxBodyTokens(PeerRoute::Body body) {
    switch (body) {
        case Body::None:
            return 0;
        case Body::Small:
            return peerlimits::kMaxSmallBodyTokens;
        case Body::Large:
            return peerlimits::kMaxLargeBodyTokens;
    }
    return 0;
}
