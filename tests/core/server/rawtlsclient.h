#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <string_view>

// A TLS client on 127.0.0.1 that the test drives step by step, to play peers
// the peer client never imitates: old protocols, half-sent requests, answers
// left unread. It allows every cipher and version it is told to, so a refusal
// comes from the server. Every read and write gives up after 20 s, so a
// server that never answers fails a test instead of hanging it.
class RawTlsClient {
public:
    struct Options {
        int minVersion = TLS1_2_VERSION;
        // 0: the newest the library knows.
        int maxVersion = 0;
        // > 0: the socket's receive buffer, set before connecting, so that
        // the server's writes stall soon after this client stops reading.
        int receiveBuffer = 0;
        // The loopback address the connection comes from, so that one test
        // can play several hosts; empty for the system's choice.
        std::string sourceAddress{};
    };

    RawTlsClient();
    explicit RawTlsClient(Options options);
    ~RawTlsClient();
    RawTlsClient(const RawTlsClient&) = delete;
    RawTlsClient& operator=(const RawTlsClient&) = delete;

    // The TCP connection alone.
    bool connect(int port);
    bool handshake();
    // The whole of `data`, or false.
    bool write(std::string_view data);
    // Bytes straight onto the TCP connection, past TLS.
    bool sendPlain(std::string_view data);
    // Bytes read; 0 when the server ended the connection, -1 on an error.
    int read(char* buffer, int size);
    // The server's certificate as PEM text, after a handshake.
    std::string peerCertificatePem() const;
    // Why the last step failed.
    const std::string& error() const { return m_error; }
    // The connection's socket, to wait for the server without reading.
    int socket() const { return m_fd; }

private:
    struct SslCtxFree {
        void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
    };
    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    Options m_options;
    int m_fd = -1;
    std::unique_ptr<SSL_CTX, SslCtxFree> m_ctx;
    std::unique_ptr<SSL, SslFree> m_ssl;
    std::string m_error;
};
