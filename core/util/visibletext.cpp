#include "core/util/visibletext.h"

namespace {

// The bytes of the character that starts at `text[i]` when it is one to
// replace, else 0.
size_t invisibleAt(std::string_view text, size_t i) {
    // Reads 0 past the end, so a cut-short sequence, such as a lone 0xE2 as the last byte, matches
    // nothing and is copied as it is.
    const auto byte = [&](size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0U;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x20U || lead == 0x7FU) {
        return 1;
    }
    if (lead == 0xC2U && byte(1) >= 0x80U && byte(1) <= 0x9FU) {
        return 2;  // U+0080..U+009F
    }
    if (lead == 0xD8U && byte(1) == 0x9CU) {
        return 2;  // U+061C
    }
    if (lead != 0xE2U) {
        return 0;
    }
    const unsigned char second = byte(1);
    const unsigned char third = byte(2);
    if (second == 0x80U &&
        (third == 0x8EU || third == 0x8FU || (third >= 0xA8U && third <= 0xAEU))) {
        return 3;  // U+200E, U+200F, U+2028..U+202E
    }
    if (second == 0x81U && third >= 0xA6U && third <= 0xA9U) {
        return 3;  // U+2066..U+2069
    }
    return 0;
}

}  // namespace

std::string withVisibleControls(std::string_view text) {
    std::string out;
    // Only a first guess: each one-byte control becomes three bytes, so "\n" alone grows from 1 to
    // 3.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = invisibleAt(text, i);
        if (length == 0) {
            out += text[i];
            ++i;
            continue;
        }
        out += kStandIn;
        i += length;
    }
    return out;
}
