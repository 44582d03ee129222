#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Every entry below a folder with its kind, size, mode and content digest, so
// two snapshots show whether anything was created, changed or removed.
class TreeSnapshot {
public:
    // Entries whose path (relative to `root`) starts with an excluded prefix are
    // left out, e.g. the store that the code under test may change.
    static TreeSnapshot take(const std::filesystem::path& root,
                             const std::vector<std::string>& excludedPrefixes = {});

    bool operator==(const TreeSnapshot& other) const { return m_entries == other.m_entries; }
    // A readable list of what differs, for assertion messages.
    std::string diff(const TreeSnapshot& other) const;

private:
    std::map<std::string, std::string> m_entries;
};
