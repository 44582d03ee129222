#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Ports travel through the interface as 64-bit integers (a form passes what
// was typed, unbounded); the facade takes 32-bit ones. A port it cannot take
// is none, and no request is made with it.
std::optional<int32_t> facadePort(int64_t port);

// What the user is told about such a port. The number is left out: the
// form that took it still shows what was typed, and a port that came
// through QML may no longer be the exact number.
QString invalidPortText();
