#include "core/util/shorttext.h"

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// The longest UTF-8 sequence; a longer run of continuation bytes is broken
// text, cut into characters of this many bytes so that a scan stays short.
constexpr size_t kMaxSequenceBytes = 4;

// A byte that continues a UTF-8 sequence (10xxxxxx) does not start a character.
bool continuesCharacter(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

// The offset where character number `count` (0-based) begins, or npos when
// `text` has no more than `count` characters.
size_t offsetOfCharacter(std::string_view text, size_t count) {
    size_t seen = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool boundary = i == 0 || i - start >= kMaxSequenceBytes ||
                              !continuesCharacter(static_cast<unsigned char>(text[i]));
        if (!boundary) {
            continue;
        }
        if (seen == count) {
            return i;
        }
        ++seen;
        start = i;
    }
    return std::string_view::npos;
}

}  // namespace

std::string shortenText(std::string_view text, size_t maxChars) {
    if (offsetOfCharacter(text, maxChars) == std::string_view::npos) {
        return std::string(text);
    }
    if (maxChars == 0) {
        return std::string();
    }
    std::string cut(text.substr(0, offsetOfCharacter(text, maxChars - 1)));
    cut += kEllipsis;
    return cut;
}
