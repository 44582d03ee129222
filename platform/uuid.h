#pragma once

#include <string>

namespace platform {

// A new random (version 4) UUID as 36 lower-case characters, 8-4-4-4-12.
std::string newUuid();

}  // namespace platform
