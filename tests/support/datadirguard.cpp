/*
 * Saves any current MARLQUIN_DATA_DIR, points it at the guard's own temporary data folder, and on
 * destruction restores the old value or removes the variable.
 */
#include "tests/support/datadirguard.h"

#include <cstdlib>

namespace {
constexpr const char* kVariable = "MARLQUIN_DATA_DIR";
}

DataDirGuard::DataDirGuard() {
    if (const char* previous = std::getenv(kVariable)) {
        m_previous = previous;
    }
    ::setenv(kVariable, dataDir().c_str(), 1);
}

DataDirGuard::~DataDirGuard() {
    if (m_previous) {
        ::setenv(kVariable, m_previous->c_str(), 1);
    } else {
        ::unsetenv(kVariable);
    }
}
