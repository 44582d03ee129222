#pragma once

#include <string>

// Which thread Qt's image code belongs to. Without an application object,
// Qt takes the first thread that uses it for its main thread and moves the
// image plugins it loads there. A server or download thread that made the
// first thumbnail and ended before the process would leave the plugins
// bound to a thread that is gone, and their destruction at exit corrupts
// the heap. So the process's main thread claims Qt at the engine's start,
// before any other thread reads or writes an image.
namespace platform {

// Makes the calling thread, the process's main thread, Qt's main thread
// (nothing changes when a Qt application object has made it so already).
// False, doing nothing, on any other thread. Later calls change nothing.
bool claimQtMainThread();

// Whether the calling thread may use Qt's image code: the main thread
// always (it claims Qt first), another once the main thread has claimed it
// or while a Qt application object exists. False, with the reason in
// `error` when given, otherwise.
bool imageCodeUsableHere(std::string* error = nullptr);

}  // namespace platform
