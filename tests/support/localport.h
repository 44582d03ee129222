#pragma once

// A TCP port on 127.0.0.1 that nothing listens on right now: the system picks
// a free one, which is closed again at once. -1 when no socket could be made.
int unusedLocalPort();

// A TCP port on 127.0.0.1 that takes connections and never answers on them:
// the system completes each connection and holds what is sent, and nothing
// ever comes back, as from a device that froze. Closed with the object.
class SilentLocalPort {
public:
    SilentLocalPort();
    ~SilentLocalPort();
    SilentLocalPort(const SilentLocalPort&) = delete;
    SilentLocalPort& operator=(const SilentLocalPort&) = delete;

    // -1 when no socket could be made.
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = -1;
};
