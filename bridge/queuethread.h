#pragma once

// A worker thread that runs jobs one at a time, for the queues the
// interface keeps of its own (its blocking peer requests); the facade offers
// the core's queue as it is.
#include "core/threading/queuethread2.h"
