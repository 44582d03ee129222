#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Where a finished download went: the name, and 0 when it took the target's
// own name or n when it took "name (n).ext".
struct FreeName {
    std::string name;
    int number = 0;
};

// Moves the finished file `from` to `target`, both names in the folder open
// at `folderFd`, without ever replacing what is there: a file, folder or
// link the user keeps at `target` stays as it is, and the download takes
// the first free "name (1).ext", "name (2).ext", ... instead, each fitted
// to `nameLimit` bytes (fittedName). Neither name is followed should it be
// a link. None, with errno set, when the move fails for another reason.
std::optional<FreeName> moveToFreeName(int folderFd, const std::string& from,
                                       const std::string& target, size_t nameLimit);
