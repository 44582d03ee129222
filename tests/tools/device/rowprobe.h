#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

// Reads the first task row through the facade every few milliseconds, on a
// thread of its own, as the interface reads its rows, and keeps how long the
// reads took: how long the interface waits for the task lock meanwhile (on
// a busy machine, plus the time the thread waits for a processor).
class RowProbe {
public:
    RowProbe();
    // Stops the reads.
    ~RowProbe();
    RowProbe(const RowProbe&) = delete;
    RowProbe& operator=(const RowProbe&) = delete;

    std::chrono::microseconds longest() const;
    // No more than one read in a hundred took longer (rounded up to a power
    // of two microseconds).
    std::chrono::microseconds percentile99() const;
    int64_t reads() const;

private:
    void record(int64_t micros);

    // Reads by the power of two of their microseconds: bucket i holds those
    // of less than 2^i.
    static constexpr size_t kBuckets = 32;
    mutable std::mutex m_mutex;  // guards the figures below
    std::array<int64_t, kBuckets> m_buckets{};
    int64_t m_longest = 0;
    int64_t m_reads = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
