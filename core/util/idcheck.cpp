/*
 * Checks the fixed 8-4-4-4-12 layout of a UUID text one character at a time.
 */
#include "core/util/idcheck.h"

bool isValidId(std::string_view id) {
    if (id.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        // Zero-based offsets 8, 13, 18 and 23 must be dashes, and every other position a hex
        // digit.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
            continue;
        }
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}
