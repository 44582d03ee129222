#include "engine/temporaryname.h"

#include "core/util/digest.h"

namespace {

// Hexadecimal digits of each part of a tag: the file's, then the entry's.
constexpr size_t kTagPartDigits = 16;

std::string tagPart(const std::string& text) {
    return hexText(sha256Digest(text)).substr(0, kTagPartDigits);
}

}  // namespace

std::string fileTemporaryTag(const std::string& key, const std::string& tid,
                             const std::string& fid) {
    // Ids are UUIDs and hold no line break, so the parts cannot run together.
    return tagPart(key + "\n" + tid + "\n" + fid);
}

std::string temporaryTag(const std::string& key, const std::string& tid, const std::string& fid,
                         const std::string& subpath) {
    return fileTemporaryTag(key, tid, fid) +
           tagPart(key + "\n" + tid + "\n" + fid + "\n/" + subpath);
}

std::string temporaryName(const std::string& name, const std::string& tag, size_t limit) {
    const std::string suffix = "." + tag + kDownloadingSuffix;
    std::string kept = name.substr(0, limit > suffix.size() ? limit - suffix.size() : 0);
    // Never half of a character: UTF-8 continuation bytes are 10xxxxxx.
    while (kept.size() < name.size() && !kept.empty() &&
           (static_cast<unsigned char>(name[kept.size()]) & 0xC0) == 0x80) {
        kept.pop_back();
    }
    return kept + suffix;
}

bool isTemporaryNameOf(const std::string& name, const std::string& fileTag) {
    const std::string end = kDownloadingSuffix;
    const size_t tagSize = fileTag.size() + kTagPartDigits;
    if (name.size() < tagSize + 1 + end.size() || !name.ends_with(end)) {
        return false;
    }
    const size_t tagAt = name.size() - end.size() - tagSize;
    const std::string tag = name.substr(tagAt, tagSize);
    // The digits hexText writes: lower case only.
    return name[tagAt - 1] == '.' && tag.starts_with(fileTag) &&
           tag.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string legacyTemporaryTag(const std::string& tid, const std::string& fid) {
    return tagPart(tid + "/" + fid);
}
