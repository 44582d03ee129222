/*
 * Holds at most one sleep inhibition from a SleepInhibitor and keeps the id it returned, so
 * allowSleep or the destructor releases exactly that one.
 */
#include "ui/models/powermanager.h"

#include "ui/models/screensaverinhibitor.h"

// A null inhibitor falls back to ScreenSaverInhibitor, so m_inhibitor is never null after
// construction.
PowerManager::PowerManager(std::unique_ptr<SleepInhibitor> inhibitor)
    : m_inhibitor(inhibitor ? std::move(inhibitor) : std::make_unique<ScreenSaverInhibitor>()) {}

PowerManager::~PowerManager() {
    if (m_isPreventingSleep) {
        m_inhibitor->release(m_assertionID);
    }
}

void PowerManager::preventSleep(const QString& type, const QString& name) {
    if (m_isPreventingSleep) {
        return;
    }
    const std::optional<uint32_t> id = m_inhibitor->inhibit(type, name);
    if (!id) {
        return;
    }
    m_assertionID = *id;
    m_isPreventingSleep = true;
}

void PowerManager::allowSleep() {
    if (!m_isPreventingSleep) {
        return;
    }
    m_inhibitor->release(m_assertionID);
    m_isPreventingSleep = false;
}
