#include "core/server/peerroutes.h"

#include "core/records/serverinfo.h"
#include "core/server/filetaskroutes.h"
#include "core/server/peerexchange.h"
#include "core/server/sharingroutes.h"

namespace {

using Method = PeerRoute::Method;
using Password = PeerRoute::Password;

// GET "/": this device's record. Only a client that presented the password
// gets here, so the record carries the real one: peers take it from there.
void deviceInfo(const MarlquinHttpServer&, const PeerRequest&, PeerResponse& res) {
    res.setJson(ServerInfo::me().toJson(ServerInfo::Pwd::Real));
}

constexpr PeerRoute kRoutes[] = {
    {Method::Get, "/", Password::Checked, deviceInfo},
    {Method::Post, "/file/read", Password::Checked, filetaskroutes::fileRead},
    {Method::Get, "/file/thumb/([^/]+)/([^/]+)", Password::NotChecked, filetaskroutes::fileThumb},
    {Method::Post, "/task/recv", Password::Checked, filetaskroutes::taskRecv},
    {Method::Post, "/task/recv/notif", Password::Checked, filetaskroutes::taskRecvNotif},
    {Method::Post, "/task/recv/progress", Password::Checked, filetaskroutes::taskRecvProgress},
    {Method::Post, "/task/recv/start", Password::Checked, filetaskroutes::taskRecvStart},
    {Method::Post, "/task/recv/stop", Password::Checked, filetaskroutes::taskRecvStop},
    {Method::Get, "/share/thumb/([^/]+)", Password::NotChecked, sharingroutes::shareThumb},
    {Method::Post, "/share/files", Password::Checked, sharingroutes::shareFiles},
    {Method::Post, "/share/req", Password::Checked, sharingroutes::shareReq},
};

}  // namespace

std::span<const PeerRoute> peerRoutes() {
    return kRoutes;
}
