#include "engine/maxthreads.h"

#include "core/records/appdatadir.h"
#include "platform/atomicfile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The number the text begins with: leading blanks, an optional sign, then
// digits; whatever follows is ignored. 0 when it begins with no number; a
// number too large for 64 bits reads as the largest of its sign.
int64_t leadingNumber(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos])) {
        ++pos;
    }
    const bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    // Unsigned, so a second sign is not taken as part of the number.
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), magnitude);
    if (ec == std::errc::invalid_argument) {
        return 0;
    }
    const auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    const int64_t value = static_cast<int64_t>(
        ec == std::errc::result_out_of_range ? largest : std::min(magnitude, largest));
    return negative ? -value : value;
}

}  // namespace

int32_t defaultMaxThreads() {
    return 4;
}

int32_t readMaxThreads() {
    std::string text;
    if (!platform::readWholeFile(appDataDir() + "/maxthreads", text)) {
        return defaultMaxThreads();
    }
    const int64_t count = leadingNumber(text);
    // Zero or fewer workers would leave started tasks waiting for ever.
    if (count <= 0) {
        return defaultMaxThreads();
    }
    return static_cast<int32_t>(std::min<int64_t>(count, kMaxThreadsLimit));
}
