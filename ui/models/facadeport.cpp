/*
 * Narrows interface ports to the facade's 32 bits and words the notice for the ports it refuses.
 */
#include "ui/models/facadeport.h"

#include <QCoreApplication>
#include <limits>

std::optional<int32_t> facadePort(int64_t port) {
    // For example, 2147483648 is one above the 32-bit maximum and gives none.
    if (port < std::numeric_limits<int32_t>::min() || port > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(port);
}

QString invalidPortText() {
    return QCoreApplication::translate("FacadePort", "Invalid port.");
}
