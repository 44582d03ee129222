#pragma once

#include <functional>
#include <optional>
#include <string>

// Makes sure that one temporary download file is written by one download at
// a time in this process. A stopped run's transfer ends only after its abort
// is noticed, and two tasks may save to the same place; without the slot a
// second download could truncate or write the file while the first still
// writes into it.
class DownloadSlot {
public:
    explicit DownloadSlot(std::string path) : m_path(std::move(path)) {}
    ~DownloadSlot();
    DownloadSlot(DownloadSlot&& other) noexcept : m_path(std::move(other.m_path)) {
        other.m_path.clear();
    }
    DownloadSlot(const DownloadSlot&) = delete;
    DownloadSlot& operator=(const DownloadSlot&) = delete;
    DownloadSlot& operator=(DownloadSlot&&) = delete;

private:
    std::string m_path;  // empty once moved from
};

// Waits until no other download holds `tempPath`, then holds it until the
// slot goes away. Gives up and returns none as soon as `givenUp` says so
// (asked about every 50 ms while waiting).
std::optional<DownloadSlot> claimDownloadSlot(const std::string& tempPath,
                                              const std::function<bool()>& givenUp);

// Whether a download holds `tempPath` at this moment.
bool isDownloadSlotHeld(const std::string& tempPath);
