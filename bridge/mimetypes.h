#pragma once

// The media types the files of tasks and shares carry (a folder's pseudo
// type among them), as the engine gives them; the facade offers the
// engine's table as it is.
#include "engine/mimetypes.h"
