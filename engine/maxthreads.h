#pragma once

#include <cstdint>

// The number of download workers when nothing else is configured.
int32_t defaultMaxThreads();

// The worker limit for the client pool, read from the optional file
// "maxthreads" in the data directory at every call, so a changed file takes
// effect at the next post. Missing, empty, not a number, 0 or negative: the
// default; otherwise the number, kept within 1..64.
int32_t readMaxThreads();

inline constexpr int32_t kMaxThreadsLimit = 64;
