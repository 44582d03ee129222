#pragma once

#include "ui/models/sleepinhibitor.h"

// Keeps the display awake through the freedesktop screen saver service on
// the session bus (org.freedesktop.ScreenSaver Inhibit / UnInhibit). Without
// a session bus, or when the service does not answer, nothing is taken and
// one line says so on the log.
class ScreenSaverInhibitor : public SleepInhibitor {
public:
    std::optional<uint32_t> inhibit(const QString& type, const QString& name) override;
    void release(uint32_t id) override;
};
