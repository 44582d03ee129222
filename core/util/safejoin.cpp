/*
 * Builds paths below a chosen folder from components that must each be plain names, and checks
 * containment. All of it is lexical through std::filesystem, without touching the disk.
 */
#include "core/util/safejoin.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace pathutil {
namespace {

// Lexically normal, without the empty last element that a trailing "/" leaves.
fs::path normalFolder(const std::string& folder) {
    fs::path normal = fs::path(folder).lexically_normal();
    // "/a/b/" normalises to "/a/b/" with an empty filename, so its parent "/a/b" is taken, while
    // "/" is kept as the root.
    if (!normal.has_filename() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

}  // namespace

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<std::vector<std::string>> splitRelative(std::string_view relative) {
    std::vector<std::string> components;
    if (relative.empty()) {
        return components;
    }
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        // When no slash is left, slash - start is huge and substr stops at the end of the text; a
        // leading or trailing slash yields an empty part, which is refused.
        const std::string_view part = relative.substr(start, slash - start);
        if (!isPlainName(part)) {
            return std::nullopt;
        }
        components.emplace_back(part);
        if (slash == std::string_view::npos) {
            return components;
        }
        start = slash + 1;
    }
}

bool isInside(const std::string& folder, const std::string& path) {
    const fs::path base = normalFolder(folder);
    const fs::path candidate = normalFolder(path);
    if (!base.is_absolute() || !candidate.is_absolute()) {
        return false;
    }
    auto b = base.begin();
    auto c = candidate.begin();
    // Whole components are compared, so "/a/bc" is not inside "/a/b" even though its text starts
    // with it.
    for (; b != base.end(); ++b, ++c) {
        if (c == candidate.end() || *b != *c) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> joinInside(const std::string& folder,
                                      const std::vector<std::string>& components) {
    if (folder.empty() || folder[0] != '/' || folder.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    fs::path joined = normalFolder(folder);
    for (const std::string& component : components) {
        if (!isPlainName(component)) {
            return std::nullopt;
        }
        joined /= component;
    }
    std::string result = joined.string();
    if (!isInside(folder, result)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace pathutil
