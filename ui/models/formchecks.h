#pragma once

#include <QString>
#include <optional>

// What the device forms accept and how they read what was typed.
namespace formchecks {

// A decimal integer as typed: an optional "+" or "-" and ASCII digits only,
// no spaces; none for anything else or a value outside 64 bits.
std::optional<qint64> parseDecimal(const QString& text);

// The add-device form's OK: four groups of one to three digits joined by
// dots and nothing else (the groups' values are not checked).
bool isIpText(const QString& text);

// The add-device form's port: 0 for an empty text or one that is no
// decimal integer; any other value as typed, unbounded.
qint64 devicePortFromText(const QString& text);

// The settings form's OK: digits only, and below 65536 unless the digits
// overflow 64 bits (such a port is saved as 0); an empty text is accepted.
bool isPortTextAccepted(const QString& text);

// The settings form's port: 0 for an empty or unreadable text, the default
// port for a value outside 0 to 65535, else the value.
qint64 settingsPortFromText(const QString& text);

}  // namespace formchecks
