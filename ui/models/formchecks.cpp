/*
 * Checks and reads the device forms' IP and port fields: pattern checks decide what OK accepts,
 * and parseDecimal turns the text into a 64-bit value that each form then bounds its own way.
 */
#include "ui/models/formchecks.h"

#include <QRegularExpression>

#include "bridge/servermodel.h"

namespace formchecks {
namespace {

// Whole-text matches, "\d" taking digits of every script as the forms have
// always done; the conversions then take ASCII digits only.
bool matchesWhole(const QString& pattern, const QString& text) {
    const QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    return expression.isValid() && expression.match(text).hasMatch();
}

}  // namespace

std::optional<qint64> parseDecimal(const QString& text) {
    // The [0-9] class keeps non-ASCII digits out, and \A and \z anchor the whole text, so a
    // trailing newline fails.
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!decimal.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // Reached for digits that overflow 64 bits, such as "9223372036854775808".
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

bool isIpText(const QString& text) {
    return matchesWhole(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"), text);
}

qint64 devicePortFromText(const QString& text) {
    return parseDecimal(text).value_or(0);
}

bool isPortTextAccepted(const QString& text) {
    if (!matchesWhole(QStringLiteral("^\\d*$"), text)) {
        return false;
    }
    if (text.isEmpty()) {
        return true;
    }
    const std::optional<qint64> value = parseDecimal(text);
    // Overflowing digits pass: "99999999999999999999" is accepted, while "65536" is refused.
    return !value || *value < 65536;
}

qint64 settingsPortFromText(const QString& text) {
    const std::optional<qint64> value = parseDecimal(text);
    if (!value) {
        return 0;
    }
    // "70000" gives the default port, and so does "-5", which parseDecimal reads because of its
    // sign.
    if (*value < 0 || *value > 65535) {
        return ServerModel::defaultPort();
    }
    return *value;
}

}  // namespace formchecks
