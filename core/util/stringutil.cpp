/*
 * Provides printf-style formatting into a std::string, human-readable file sizes, and small ASCII
 * helpers for hex digits and lower case.
 */
#include "core/util/stringutil.h"

#include <cstdarg>
#include <cstdio>

std::string stringFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes args, so the second call needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length >= 1) {
        text.resize(static_cast<size_t>(length));
        // The size passed includes room for the terminator, which lands in the string's own
        // terminating slot.
        std::vsnprintf(text.data(), static_cast<size_t>(length) + 1, format, again);
    }
    va_end(again);
    return text;
}

std::string formatFileSize(int64_t bytes) {
    constexpr int64_t kGiB = int64_t{1} << 30;
    constexpr int64_t kMiB = int64_t{1} << 20;
    // A size is shown in a unit only when it is above that unit: exactly 1 GiB gives "1024M", 1
    // MiB gives "1024kB", and 1024 bytes gives "1024B".
    if (bytes >= kGiB + 1) {
        const auto whole = static_cast<int>(bytes >> 30);
        // Two truncated decimals: 1610612736 bytes leaves half a GiB over, so frac is 50 and the
        // text is "1.50G".
        const auto frac = static_cast<int>(((bytes & (kGiB - 1)) * 100) >> 30);
        if (frac != 0) {
            return stringFormat("%d.%02d%s", whole, frac, "G");
        }
        return stringFormat("%d%s", whole, "G");
    }
    if (bytes > kMiB) {
        return stringFormat("%d%s", static_cast<int>(bytes >> 20), "M");
    }
    if (bytes >= 1025) {
        return stringFormat("%d%s", static_cast<int>(bytes >> 10), "kB");
    }
    return stringFormat("%d%s", static_cast<int>(bytes), "B");
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}
