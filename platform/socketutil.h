#pragma once

#include <string>

namespace platform {

// Ends every wait on the socket in other threads while keeping the descriptor
// open. Linux does not end a receive that is already waiting when the
// descriptor is closed, so whoever owns a socket that another thread reads
// calls this first, joins the reader and only then closes.
void shutdownSocket(int fd);

// shutdownSocket, then closes the descriptor. Negative descriptors are ignored.
void closeSocket(int fd);

// The system's text for an error number, e.g. errno after a failed socket call.
std::string errorText(int errorNumber);

}  // namespace platform
