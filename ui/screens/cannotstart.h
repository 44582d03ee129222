#pragma once

#include <QString>

// The status main() ends with whenever the device does not start.
inline constexpr int kCannotStartExitStatus = 1;

// Says on standard error, in one line, why the device does not start
// ("<product> cannot start: <reason>"); returns kCannotStartExitStatus.
int tellCannotStart(const QString& reason);
