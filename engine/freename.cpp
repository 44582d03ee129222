#include "engine/freename.h"

#include "engine/savepaths.h"
#include "platform/renamenoreplace.h"

#include <cerrno>

namespace {

// Enough for any real folder, and a bound for one that is full of copies.
constexpr int kMaxNumber = 10000;

}  // namespace

std::optional<FreeName> moveToFreeName(int folderFd, const std::string& from,
                                       const std::string& target) {
    for (int n = 0; n <= kMaxNumber; ++n) {
        const std::string candidate = n == 0 ? target : numberedPath(target, n, false);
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
