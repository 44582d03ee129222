#pragma once

#include <cstdint>
#include <string>

// One IPv4 datagram socket. Every system failure comes back as false or -1
// with its text in lastError(); nothing is thrown or printed.
//
// One thread may wait in recvFrom while another calls shutdown(); close()
// must wait until that reader has returned.
class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Makes the socket unless one is open.
    bool create();
    // Closes an open socket, makes a fresh one and binds it to the low 16 bits
    // of `port` on `address` (dotted text; empty for every local address).
    // Options of the old socket are lost. No address reuse: a port that
    // another socket holds fails here.
    bool bind(int32_t port, const std::string& address);
    // Makes the socket if needed and switches SO_BROADCAST.
    bool setBroadcast(bool on);
    // Waits for one datagram and returns its length, cut to `maxLength`;
    // 0 for an empty datagram and after shutdown(); -1 on failure. `buffer` is
    // grown to `maxLength` and never shrunk: the result tells how much is valid.
    int32_t recvFrom(std::string& buffer, std::string& sourceAddress, int32_t maxLength);
    // Makes the socket if needed (the system then picks a free local port) and
    // sends `data` as one datagram. Returns the bytes sent or -1.
    int32_t sendTo(const std::string& address, uint16_t port, const std::string& data);
    // Wakes every thread waiting in recvFrom; the descriptor stays open.
    void shutdown();
    void close();

    bool isOpen() const { return m_fd >= 0; }
    const std::string& lastError() const { return m_lastError; }

private:
    void setErrnoError(const char* what);

    // -1 means no socket: descriptor 0 is a real socket when standard input is closed.
    int m_fd = -1;
    std::string m_lastError;
};
