#pragma once

#include <cstdint>
#include <memory>

#include "ui/models/sleepinhibitor.h"

// Keeps the display awake while the main window is shown, with at most one
// inhibition at a time. Main thread only.
class PowerManager {
public:
    // The desktop's screen saver service unless another inhibitor is given.
    explicit PowerManager(std::unique_ptr<SleepInhibitor> inhibitor = {});
    ~PowerManager();
    PowerManager(const PowerManager&) = delete;
    PowerManager& operator=(const PowerManager&) = delete;

    // Takes the inhibition unless one is held; a failure leaves none held, so
    // the next call tries again.
    void preventSleep(const QString& type, const QString& name);
    // Releases the held inhibition, if any.
    void allowSleep();

    bool isPreventingSleep() const { return m_isPreventingSleep; }
    uint32_t assertionID() const { return m_assertionID; }

private:
    std::unique_ptr<SleepInhibitor> m_inhibitor;
    uint32_t m_assertionID = 0;
    bool m_isPreventingSleep = false;
};
