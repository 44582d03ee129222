#pragma once

// The interface's way to the remembered places of tasks: it saves the save
// folder a user chose for a received task (saveUrlBookmark under the task id
// as task id and key, receive side) and removes a task's places when the
// task goes (removeUrlBookmarks). The engine keeps them; the facade offers
// its functions as they are.
#include "engine/urlbookmarks.h"
