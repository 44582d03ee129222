#pragma once

#include "tests/support/tempdir.h"

#include <optional>
#include <string>

// Points the data directory at a fresh temporary folder for the guard's
// lifetime and restores the previous setting afterwards. Create it before
// any thread that reads the data directory starts.
class DataDirGuard {
public:
    DataDirGuard();
    ~DataDirGuard();
    DataDirGuard(const DataDirGuard&) = delete;
    DataDirGuard& operator=(const DataDirGuard&) = delete;

    // The data directory itself (made on first use by the code under test).
    std::string dataDir() const { return m_root.file("data"); }
    // The folder that holds the data directory, for snapshots of its surroundings.
    const TempDir& root() const { return m_root; }

private:
    TempDir m_root;
    std::optional<std::string> m_previous;
};
