#pragma once

#include "core/json/jsonvalue.h"

#include <string>

// The device's report: one JSON object per line on standard output, each
// with its event's name under "event" and the wall-clock time in
// milliseconds under "t". Lines come whole from any thread.

JsonValue eventLine(const char* event);
void emitEvent(const JsonValue& line);
void emitError(const std::string& text);
// An event about one task: its id under "task" and its side under "from_me".
JsonValue taskEventLine(const char* event, const std::string& tid, bool fromMe);
