#pragma once

#include <span>

class MarlquinHttpServer;
struct PeerRequest;
struct PeerResponse;

// One route of the peer API: the pattern is matched against the whole path
// as a regular expression, and its groups become the request's path ids.
struct PeerRoute {
    enum class Method { Get, Post };
    // The two thumbnail routes go without: peers load thumbnails without a password.
    enum class Password { Checked, NotChecked };
    using Handler = void (*)(const MarlquinHttpServer& server, const PeerRequest& req,
                             PeerResponse& res);

    Method method;
    const char* pattern;
    Password password;
    Handler handler;
};

// The eleven routes, in the order they are registered (and matched).
std::span<const PeerRoute> peerRoutes();
