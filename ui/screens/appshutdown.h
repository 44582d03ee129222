#pragma once

class AppContext;

// How the application ends: by closing its window, by SIGTERM (the session
// ending, a service manager) or by SIGINT (Ctrl+C in a terminal). Each ends
// the main loop, after which main() stops the device in order and returns 0.
namespace appshutdown {

// SIGTERM and SIGINT end the main loop as closing the window does. The
// handler only writes a byte to a pipe; the main loop reads it and quits.
// Call once, after the application object was made.
void quitOnTerminationSignals();

// Stops the device in order, once the main loop has ended: the window's
// services (the display may sleep again; ServerModel::stop ends discovery,
// which says "bye", and then the HTTPS server), then the engine's threads
// (TaskMgr::shutdown), transfers in flight included; returns when every
// thread of the core has ended. Requests of the interface's models still
// running are cancelled, and the application object's end waits (briefly)
// for the models' work queues to end.
void stopDevice(AppContext& context);

}  // namespace appshutdown
