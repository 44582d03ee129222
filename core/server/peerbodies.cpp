/*
 * Turns peer request bodies into request structs by reading named JSON fields, and offers two
 * checks that need no parse: countJsonTokens, a cheap bounded count of the values a body holds so
 * callers can refuse it before JsonValue::parse, and isSafeSubpath for relative paths sent by
 * peers. Fields missing from a body come out as whatever JsonValue yields for them; only
 * parseShareReq tells whether the body had the shape it needs.
 */
#include "core/server/peerbodies.h"

#include "core/json/jsonvalue.h"

#include <cctype>

namespace peerbodies {

FileRead parseFileRead(const std::string& body) {
    const JsonValue json = JsonValue::parse(body);
    FileRead read;
    read.tid = json.get("tid").toString();
    read.fid = json.get("fid").toString();
    read.subpath = json.get("subpath").toString();
    read.offset = json.get("offset").toInt64();
    return read;
}

Progress parseProgress(const std::string& body) {
    const JsonValue json = JsonValue::parse(body);
    Progress progress;
    progress.tid = json.get("tid").toString();
    progress.fid = json.get("fid").toString();
    progress.status.status = json.get("status").toInt();
    progress.status.remote = json.get("remote").toBool();
    progress.status.offset = json.get("offset").toInt64();
    // The error text is read from the key "err".
    progress.status.error = json.get("err").toString();
    progress.status.desc = json.get("desc").toString();
    return progress;
}

Notif parseNotif(const std::string& body) {
    const JsonValue json = JsonValue::parse(body);
    return Notif{json.get("tid").toString(), json.get("accept").toBool()};
}

TaskOffer parseTaskOffer(const std::string& body) {
    TaskOffer offer;
    offer.task.fromPeerJson(JsonValue::parse(body), offer.files);
    return offer;
}

ShareReq parseShareReq(const std::string& body) {
    const JsonValue json = JsonValue::parse(body);
    const JsonValue server = json.get("server");
    const JsonValue fids = json.get("fids");
    ShareReq request;
    const int32_t count = fids.length();
    // Without a server object and at least one fid, requester and fids stay empty and wellFormed
    // is false.
    request.wellFormed = server.isObject() && count > 0;
    if (!request.wellFormed) {
        return request;
    }
    request.requester = ServerInfo::fromJson(server);
    request.fids.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        request.fids.push_back(fids.at(i).toString());
    }
    return request;
}

std::string parseTaskId(const std::string& body) {
    return JsonValue::parse(body).get("tid").toString();
}

// Counts each string, each object or array opening, and each run of scalar characters as one
// token; colons, commas, closers and whitespace count nothing. {"a":[1,true]} gives 5: the object,
// "a", the array, 1 and true.
size_t countJsonTokens(std::string_view text, size_t stopAfter) {
    const auto isScalarChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '+' || c == '.';
    };
    size_t count = 0;
    size_t i = 0;
    // Ends once count passes stopAfter, so the result is at most stopAfter + 1 and callers test
    // for more than their limit.
    while (i < text.size() && count <= stopAfter) {
        const char c = text[i];
        if (c == '"') {
            ++count;
            // On to the closing quote, stepping over escaped characters.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;
                }
            }
            // Steps past the closing quote; an unterminated string or trailing backslash leaves i
            // past the end, which ends the outer loop.
            ++i;
        } else if (c == '{' || c == '[') {
            ++count;
            ++i;
        } else if (isScalarChar(c)) {
            ++count;
            while (i < text.size() && isScalarChar(text[i])) {
                ++i;
            }
        } else {
            ++i;
        }
    }
    return count;
}

bool isSafeSubpath(std::string_view subpath) {
    // An empty subpath passes.
    if (subpath.empty()) {
        return true;
    }
    // A backslash or NUL byte anywhere refuses the whole path.
    if (subpath.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
        return false;
    }
    size_t start = 0;
    while (true) {
        // Walks one '/'-separated component at a time; empty components also catch a doubled or
        // trailing '/', and "." or ".." anywhere fails the path, as in "a/../b".
        const size_t end = subpath.find('/', start);
        const std::string_view part =
            subpath.substr(start, end == std::string_view::npos ? end : end - start);
        // A leading "/" shows as an empty first component.
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

}  // namespace peerbodies
