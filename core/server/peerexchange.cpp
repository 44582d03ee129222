/*
 * Fills in PeerRequest lookups and PeerResponse bodies and headers; each body setter replaces both
 * the text body and the file body, so an answer carries at most one of them.
 */
#include "core/server/peerexchange.h"

namespace {

bool hasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

const std::string& PeerRequest::pathId(size_t index) const {
    static const std::string kNone;
    // A miss returns a reference to a static empty string, which stays valid after the call.
    return index < pathIds.size() ? pathIds[index] : kNone;
}

void PeerResponse::fail(int errorStatus, std::string text) {
    status = errorStatus;
    setContent(std::move(text), "text/plain");
}

void PeerResponse::setContent(std::string content, std::string type) {
    body = std::move(content);
    fileBody.reset();
    contentType = std::move(type);
}

void PeerResponse::setFileContent(std::shared_ptr<const FileChunk> chunk, std::string type) {
    body.clear();
    fileBody = std::move(chunk);
    contentType = std::move(type);
}

void PeerResponse::setJson(const JsonValue& json) {
    setContent(json.toJsonString(), "application/json");
}

void PeerResponse::addHeader(const std::string& name, const std::string& value) {
    if (hasLineBreak(name) || hasLineBreak(value)) {
        return;
    }
    headers.emplace_back(name, value);
}

std::string PeerResponse::header(const std::string& name) const {
    // Linear search with an exact, case-sensitive name comparison; the first match wins.
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}
