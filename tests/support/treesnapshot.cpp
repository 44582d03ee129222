/*
 * Records each entry below a folder as a map from its relative path to mode, size and, for regular
 * files, a hash of the content, then compares two such maps path by path. The walk stops at its
 * first iteration error, so everything after an unreadable folder is left out.
 */
#include "tests/support/treesnapshot.h"

#include "tests/support/tempdir.h"

#include <sys/stat.h>
#include <functional>

namespace fs = std::filesystem;

TreeSnapshot TreeSnapshot::take(const fs::path& root,
                                const std::vector<std::string>& excludedPrefixes) {
    TreeSnapshot snapshot;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root).string();
        bool excluded = false;
        for (const auto& prefix : excludedPrefixes) {
            // A plain string prefix test: the prefix "store" also leaves out "store2/x", and
            // entries below an excluded folder drop out because their paths share its prefix.
            if (rel.rfind(prefix, 0) == 0) {
                excluded = true;
            }
        }
        if (excluded) {
            continue;
        }
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string description = std::to_string(st.st_mode) + ":" + std::to_string(st.st_size);
        if (S_ISREG(st.st_mode)) {
            description += ":" + std::to_string(std::hash<std::string>{}(readTextFile(it->path())));
        }
        snapshot.m_entries[rel] = description;
    }
    return snapshot;
}

std::string TreeSnapshot::diff(const TreeSnapshot& other) const {
    std::string out;
    for (const auto& [path, description] : m_entries) {
        const auto found = other.m_entries.find(path);
        if (found == other.m_entries.end()) {
            out += "removed: " + path + "\n";
        } else if (found->second != description) {
            out += "changed: " + path + "\n";
        }
    }
    for (const auto& [path, description] : other.m_entries) {
        if (m_entries.find(path) == m_entries.end()) {
            out += "created: " + path + "\n";
        }
    }
    return out;
}
