#pragma once

// The seeded tasks of tests/support/taskseed.h, and the engine started
// through the facade over them, for the interface's tests and pictures.
#include "tests/support/taskseed.h"

namespace taskseed {

// Starts the engine and returns once it has loaded every stored task (its
// first reload notice arrived); false when that took longer than a wide limit.
bool startEngine();
// Stops the engine and closes the shared-files database.
void stopEngine();

}  // namespace taskseed
