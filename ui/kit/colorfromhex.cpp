/*
 * Turns a hexadecimal text into a colour. scanHex reads an unsigned number that saturates on
 * overflow; colorFromHex takes its lowest three bytes as red, green and blue and sets the alpha
 * from the opacity.
 */
#include "ui/kit/colorfromhex.h"

#include <cstdint>
#include <limits>

namespace {

int hexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

std::uint64_t scanHex(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) {
        ++i;
    }
    // A lone "0x" with nothing after it reads as 0, which gives black.
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        i += 2;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0) {
            break;
        }
        // Once another digit would push bits out, the value becomes all ones. For example,
        // seventeen F digits saturate, and the colour is then white.
        if (value > (kMax >> 4)) {
            value = kMax;  // saturates, and stays there
            continue;
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace

QColor colorFromHex(QStringView text, double opacity) {
    // A lone "#" is kept; it is not a hex digit, so scanning stops at once and the result is
    // black.
    if (text.startsWith(u'#') && text.size() >= 2) {
        text = text.mid(1);
    }
    const std::uint64_t value = scanHex(text);
    // For example, "#123456" gives red 0x12, green 0x34 and blue 0x56. "0x9A123456" gives the same
    // colour, because the bits above 24 are masked off.
    QColor color(static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
                 static_cast<int>(value & 0xff));
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}
