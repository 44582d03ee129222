#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class PeerTlsStream;
struct PeerRequest;
struct PeerResponse;
struct PeerRoute;

// The peer server's one door to cpp-httplib: it reads each request of a
// connection, matches it to a peer route, writes its answer, and calls the
// server back at each step between. Nothing else in the tree includes the
// library outside the tests. What it assumes about the library's insides,
// and the one version it was checked against, head httplibadapter.cpp;
// another version fails the build there.
//
//   HttplibAdapter http(identity.certificate().get(), identity.privateKey().get(), steps);
//   http.markListening(fd);                  // before the first request
//   while (http.serveRequest(connection, last, peerCloses) && ...) {}
class HttplibAdapter {
public:
    // One connection as its requests see it; the server keeps it for the
    // connection's life.
    struct Connection {
        uint64_t id = 0;
        PeerTlsStream* stream = nullptr;
        // The request's body may be left unread: the answer is the last.
        bool closeAfterAnswer = false;
        // The request holds one of the places for large bodies.
        bool holdsLargeBody = false;
    };

    // A request once its headers are in, before any byte of its body is read.
    struct Head {
        // The route that serves it; none when no route does.
        const PeerRoute* route = nullptr;
        // The header lines the peer sent.
        size_t headerLines = 0;
        // The first "X-PWD" header, "" when there is none.
        std::string pwd;
        std::string remoteAddr;
        // A body follows the headers.
        bool declaresBody = false;
        // The body length declared; none for a chunked body or a length that
        // could not be read (the request is then answered 400 anyway).
        std::optional<size_t> declaredLength;
    };

    enum class Admission {
        // The route reads the body, if any, and answers.
        Serve,
        // The same, and the connection closes after the answer.
        ServeThenClose,
        // The refusal is the answer; the body is never read and the
        // connection closes after the answer.
        Refuse,
    };

    // What the peer server decides; called on the connection's thread.
    class Steps {
    public:
        // The request's headers are in. A refusal fills `refusal`.
        virtual Admission admit(Connection& connection, const Head& head,
                                PeerResponse& refusal) = 0;
        // The route starts on a request it admitted: from now until
        // answered(), a stop lets the connection finish.
        virtual void beginAnswer(Connection& connection) = 0;
        // The route's work, on the request as it arrived in full.
        virtual void handle(const PeerRoute& route, const PeerRequest& req, PeerResponse& res) = 0;
        // The request's body is no longer held, before its answer is
        // written: a peer that has the answer may send its next body at once.
        virtual void bodyDropped(Connection& connection) = 0;
        // The request's answer is written.
        virtual void answered(Connection& connection) = 0;

    protected:
        ~Steps() = default;
    };

    // isValid() is false when the certificate or the key does not fit.
    HttplibAdapter(X509* certificate, EVP_PKEY* key, Steps& steps);
    ~HttplibAdapter();
    HttplibAdapter(const HttplibAdapter&) = delete;
    HttplibAdapter& operator=(const HttplibAdapter&) = delete;

    bool isValid() const;
    // The TLS settings every connection is made from (nothing below TLS 1.2).
    SSL_CTX* sslContext() const;

    // Answers from a file are streamed only once this is called with the
    // listening socket; they go on after it closes, until the adapter goes.
    void markListening(int listenFd);

    // Reads one request of `connection` and writes its answer. False when the
    // connection must close; `peerCloses` is set when the peer asked for
    // that. With `last`, the answer tells the peer the connection ends.
    bool serveRequest(Connection& connection, bool last, bool& peerCloses);

private:
    class Server;
    std::unique_ptr<Server> m_server;
};
