/*
 * Times a facade read of task row 0 on a thread that the constructor starts, every 5 ms until the
 * destructor sets the stop flag and joins it. Each duration goes into a power-of-two histogram
 * under the mutex, from which the longest read, the count and a 99th percentile are answered.
 */
#include "tests/tools/device/rowprobe.h"

#include "bridge/taskmgr.h"

#include <algorithm>
#include <bit>

namespace {

// Often enough to meet any hold of the task lock longer than a few jobs' posts.
constexpr std::chrono::milliseconds kEvery{5};

}  // namespace

RowProbe::RowProbe()
    : m_thread([this] {
          while (!m_stop.load()) {
              const auto start = std::chrono::steady_clock::now();
              TaskMgr::taskAtIdx(0);
              record(std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count());
              std::this_thread::sleep_for(kEvery);
          }
      }) {}

RowProbe::~RowProbe() {
    m_stop.store(true);
    m_thread.join();
}

void RowProbe::record(int64_t micros) {
    // bit_width gives the bucket: 0 µs goes to 0, 5 µs (binary 101) to 3, that is below 8;
    // negatives count as 0, and anything from 2^30 µs up lands in the last bucket.
    const size_t bucket = std::min<size_t>(
        kBuckets - 1, std::bit_width(static_cast<uint64_t>(std::max<int64_t>(0, micros))));
    std::lock_guard lock(m_mutex);
    ++m_buckets[bucket];
    ++m_reads;
    m_longest = std::max(m_longest, micros);
}

std::chrono::microseconds RowProbe::longest() const {
    std::lock_guard lock(m_mutex);
    return std::chrono::microseconds(m_longest);
}

std::chrono::microseconds RowProbe::percentile99() const {
    std::lock_guard lock(m_mutex);
    int64_t below = 0;
    for (size_t i = 0; i < kBuckets; ++i) {
        below += m_buckets[i];
        // Integer form of below/reads >= 99%: with 200 reads, the first bucket whose running count
        // reaches 198 gives 2^i. With no reads, bucket 0 already meets it, so 1 µs is returned.
        if (below * 100 >= m_reads * 99) {
            return std::chrono::microseconds(int64_t{1} << i);
        }
    }
    return std::chrono::microseconds(m_longest);
}

int64_t RowProbe::reads() const {
    std::lock_guard lock(m_mutex);
    return m_reads;
}
