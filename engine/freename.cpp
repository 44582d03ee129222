#include "engine/freename.h"

#include "engine/savepaths.h"
#include "platform/renamenoreplace.h"

#include <cerrno>

namespace {

// Enough for any real folder, and a bound for one that is full of copies.
constexpr int kMaxNumber = 10000;

}  // namespace

std::optional<FreeName> moveToFreeName(int folderFd, const std::string& from,
                                       const std::string& target, size_t nameLimit) {
    for (int n = 0; n <= kMaxNumber; ++n) {
        const std::string candidate = fittedName(target, nameLimit, n);
        if (platform::renameNoReplace(folderFd, from, candidate)) {
            return FreeName{candidate, n};
        }
        if (errno != EEXIST && errno != ENOTEMPTY) {
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}
