#pragma once

// A TCP port on 127.0.0.1 that nothing listens on right now: the system picks
// a free one, which is closed again at once. -1 when no socket could be made.
int unusedLocalPort();
