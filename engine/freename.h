#pragma once

#include <optional>
#include <string>

// Where a finished download went: the path, and 0 when it took the target's
// own name or n when it took "name (n).ext".
struct FreeName {
    std::string path;
    int number = 0;
};

// Moves the finished file `from` to `target` without ever replacing what is
// there: a file (or folder) the user keeps at `target` stays as it is, and
// the download takes the first free "name (1).ext", "name (2).ext", ...
// instead. None, with errno set, when the move fails for another reason.
std::optional<FreeName> moveToFreeName(const std::string& from, const std::string& target);
