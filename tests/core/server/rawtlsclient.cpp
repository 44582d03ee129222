/*
 * A TLS client driven step by step for tests. connect opens a TCP socket to a loopback port,
 * optionally from a chosen source address and with a set receive buffer size. handshake then runs
 * OpenSSL over that socket with the protocol range from the options and without checking the
 * server. write and read go through TLS, while sendPlain writes raw bytes on the same socket.
 * Calls must come in that order: connect, then handshake, then reads and writes. Each failure
 * returns false or -1 and leaves a message in m_error.
 */
#include "tests/core/server/rawtlsclient.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string lastSslError() {
    char text[256] = "no OpenSSL error";
    // ERR_get_error takes the earliest queued error, and the queue is cleared after it so a later
    // call does not report a stale one.
    if (const unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, text, sizeof text);
    }
    ERR_clear_error();
    return text;
}

}  // namespace

RawTlsClient::RawTlsClient() : RawTlsClient(Options{}) {}

RawTlsClient::RawTlsClient(Options options) : m_options(options) {}

RawTlsClient::~RawTlsClient() {
    // The SSL object is freed before the descriptor it uses is closed.
    m_ssl.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool RawTlsClient::connect(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0) {
        m_error = "no socket";
        return false;
    }
    // A 20 second timeout makes a silent server fail reads and writes instead of hanging the test.
    timeval timeout{20, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // The receive buffer is set before connect so it applies to the connection from the start.
    if (m_options.receiveBuffer > 0) {
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &m_options.receiveBuffer,
                     sizeof m_options.receiveBuffer);
    }
    if (!m_options.sourceAddress.empty()) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        // Binding before connect fixes the source address the server sees for this client.
        if (::inet_pton(AF_INET, m_options.sourceAddress.c_str(), &source.sin_addr) != 1 ||
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            m_error = "cannot connect from " + m_options.sourceAddress;
            return false;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // On failure m_fd stays open; the destructor closes it.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        m_error = "connect failed";
        return false;
    }
    return true;
}

bool RawTlsClient::handshake() {
    m_ctx.reset(SSL_CTX_new(TLS_client_method()));
    if (!m_ctx) {
        m_error = lastSslError();
        return false;
    }
    // Level 0 lets this client speak TLS 1.0 and 1.1, which OpenSSL 3 refuses
    // by default on both sides.
    SSL_CTX_set_security_level(m_ctx.get(), 0);
    // "@SECLEVEL=0" keeps the level at 0 within the cipher string, and "ALL" lets old cipher
    // suites be offered too.
    SSL_CTX_set_cipher_list(m_ctx.get(), "ALL:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(m_ctx.get(), m_options.minVersion);
    SSL_CTX_set_max_proto_version(m_ctx.get(), m_options.maxVersion);
    // The server certificate is not checked. peerCertificatePem returns it for the test to
    // compare.
    SSL_CTX_set_verify(m_ctx.get(), SSL_VERIFY_NONE, nullptr);
    m_ssl.reset(SSL_new(m_ctx.get()));
    if (!m_ssl) {
        m_error = lastSslError();
        return false;
    }
    SSL_set_fd(m_ssl.get(), m_fd);
    // SSL_connect blocks on the socket, bounded by the timeouts set in connect.
    if (SSL_connect(m_ssl.get()) != 1) {
        m_error = lastSslError();
        return false;
    }
    return true;
}

bool RawTlsClient::write(std::string_view data) {
    if (!m_ssl) {
        return false;
    }
    // Each pass removes what SSL_write took, until all of data is sent.
    while (!data.empty()) {
        const int written = SSL_write(m_ssl.get(), data.data(), static_cast<int>(data.size()));
        if (written <= 0) {
            m_error = lastSslError();
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool RawTlsClient::sendPlain(std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
        const ssize_t sent = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            m_error = "send failed";
            return false;
        }
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

int RawTlsClient::read(char* buffer, int size) {
    if (!m_ssl) {
        return -1;
    }
    const int got = SSL_read(m_ssl.get(), buffer, size);
    if (got > 0) {
        return got;
    }
    const int reason = SSL_get_error(m_ssl.get(), got);
    m_error = lastSslError();
    // Returns 0 only for a clean TLS close and -1 for any other failure, timeouts included.
    // m_error is set in both cases.
    return reason == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

std::string RawTlsClient::peerCertificatePem() const {
    if (!m_ssl) {
        return "";
    }
    // The get1 call takes a reference, which X509_free releases below.
    X509* cert = SSL_get1_peer_certificate(m_ssl.get());
    if (cert == nullptr) {
        return "";
    }
    std::string pem;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // BIO_get_mem_data points into the BIO, so the text is copied out before the BIO is freed.
    pem.assign(data, static_cast<size_t>(size));
    BIO_free(bio);
    X509_free(cert);
    return pem;
}
