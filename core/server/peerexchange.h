#pragma once

#include "core/json/jsonvalue.h"
#include "core/server/filechunk.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The text of a request refused for its size, whichever bound it exceeds.
inline constexpr const char* kRequestTooLarge = "Request too large.";

// One peer request as the routes see it, apart from the network library, so
// the routes can also be driven without a connection (fuzzing, tests).
struct PeerRequest {
    std::string body;
    // The capture groups of the route's pattern, in order.
    std::vector<std::string> pathIds;
    // The first "X-PWD" header, "" when there is none.
    std::string pwd;
    // The address the request came from.
    std::string remoteAddr;
    // The first value of the query parameter "mime", "" when absent.
    std::string mime;

    // The n-th capture group, "" when there is none.
    const std::string& pathId(size_t index) const;
};

// The answer a route builds. A route that sets nothing answers 200 with an
// empty body.
struct PeerResponse {
    int status = 200;
    std::string body;
    // A body read from a file as it is written, instead of `body`.
    std::shared_ptr<const FileChunk> fileBody;
    // Empty while no body was set.
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;

    // An error answer: `status` with `text` as "text/plain".
    void fail(int errorStatus, std::string text);
    // Replaces the body and its type.
    void setContent(std::string content, std::string type);
    // The same with a body read from a file while it is written.
    void setFileContent(std::shared_ptr<const FileChunk> chunk, std::string type);
    void setJson(const JsonValue& json);
    // Added only when neither the name nor the value holds a line break: a
    // break would let a value start a header line of its own.
    void addHeader(const std::string& name, const std::string& value);
    // The first value of a header, "" when absent.
    std::string header(const std::string& name) const;
};
