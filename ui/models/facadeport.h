#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Ports travel through the interface as 64-bit integers (a form passes what
// was typed, unbounded); the facade takes 32-bit ones. A port it cannot take
// is none, and no request is made with it.
std::optional<int32_t> facadePort(int64_t port);

// What the user is told about such a port.
QString invalidPortText(int64_t port);
