#pragma once

// The interface shows an image file of a task beside its local thumbnail
// (thumbnailUrl), which the engine makes and keeps; the facade offers the
// engine's functions as they are.
#include "engine/thumbnails.h"
