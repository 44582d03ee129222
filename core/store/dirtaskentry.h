#pragma once

#include <cstdint>
#include <string>

// One entry of a folder being downloaded: a row of the folder's database.
struct DirTaskEntry {
    std::string subpath;  // relative to the folder, components joined with "/"
    bool isdir = false;
    int32_t status = 0;  // 0 pending, 1 done, below 0 failed
    int64_t total = 0;
    int64_t offset = 0;  // bytes done
    std::string error;

    bool operator==(const DirTaskEntry&) const = default;
};
