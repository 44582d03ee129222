/*
 * Builds and writes the device's JSON event lines: eventLine stamps a new object with the event's
 * name and the wall-clock milliseconds, taskEventLine and emitError add their fields on top of it,
 * and emitEvent writes any finished line under one mutex shared by the whole process.
 */
#include "tests/tools/device/eventoutput.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

std::mutex outputMutex;

int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

JsonValue eventLine(const char* event) {
    JsonValue json = JsonValue::newObject();
    json.setString("event", event);
    json.setInt64("t", wallClockMs());
    return json;
}

void emitEvent(const JsonValue& line) {
    // The lock keeps the text, newline and flush of one line together, so lines from different
    // threads never interleave, and the flush puts each line out at once.
    std::lock_guard lock(outputMutex);
    std::fputs(line.toJsonString().c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void emitError(const std::string& text) {
    JsonValue json = eventLine("error");
    json.setString("text", text);
    emitEvent(json);
}

JsonValue taskEventLine(const char* event, const std::string& tid, bool fromMe) {
    JsonValue json = eventLine(event);
    json.setString("task", tid);
    json.setBool("from_me", fromMe);
    return json;
}
