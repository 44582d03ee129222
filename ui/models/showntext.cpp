#include "ui/models/showntext.h"

#include <string>

#include "core/util/shorttext.h"
#include "core/util/visibletext.h"

namespace {

// Cut first, so the work stays small whatever the text's size. Bytes that
// are no UTF-8 become replacement marks in the conversion.
QString shown(std::string_view text, size_t maxChars) {
    const std::string cut = withVisibleControls(shortenText(text, maxChars));
    return QString::fromUtf8(cut.data(), static_cast<qsizetype>(cut.size()));
}

}  // namespace

QString shownName(std::string_view name) {
    return shown(name, kMaxShownNameChars);
}

QString shownMessage(std::string_view message) {
    return shown(message, kMaxShownMessageChars);
}

QString shownMessage(const QString& message) {
    // A character takes at most two UTF-16 units: the cut needs no more.
    constexpr auto kUnitsNeeded = static_cast<qsizetype>(2 * kMaxShownMessageChars + 2);
    if (message.size() <= static_cast<qsizetype>(kMaxShownMessageChars)) {
        return message;
    }
    return shownMessage(std::string_view(message.left(kUnitsNeeded).toStdString()));
}
