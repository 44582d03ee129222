#pragma once

#include <cstddef>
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
    // What a request may carry: nothing (GET), a few ids and texts, or an
    // offer or share request, which may name thousands of files.
    enum class Body { None, Small, Large };
    using Handler = void (*)(const MarlquinHttpServer& server, const PeerRequest& req,
                             PeerResponse& res);

    Method method;
    const char* pattern;
    Password password;
    Body body;
    Handler handler;
};

// The eleven routes, in the order they are registered (and matched).
std::span<const PeerRoute> peerRoutes();

// The largest body a request of this kind may carry, and the most JSON
// tokens it may hold.
size_t maxBodyBytes(PeerRoute::Body body);
size_t maxBodyTokens(PeerRoute::Body body);
