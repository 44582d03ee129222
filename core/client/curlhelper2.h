#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// One reusable HTTP(S) request object over a libcurl easy handle. Each request
// is prepared with setUrl or setPost and run with perform or response. The
// handle lives as long as the object, so successive requests to one device
// reuse its open connection and TLS session.
//
// One thread at a time prepares and runs requests; any thread may call
// requestAbort, which ends the transfer in progress within about a second,
// whether or not data is arriving.
class CURLHelper2 {
public:
    // Response header lines by exact name: lookups are case-sensitive, which is
    // why requests are pinned to HTTP/1.1 (HTTP/2 would send lower-case names).
    using HeaderMap = std::map<std::string, std::string>;
    // Takes one block of the response body; false refuses it and fails the transfer.
    using BodyWriter = std::function<bool(std::string_view block)>;
    // Told how far a transfer is: bytes expected (0 while unknown) and bytes received.
    using ProgressHook = std::function<void(int64_t total, int64_t received)>;

    // A peer that sends less than one byte per second for this long is given up.
    static constexpr long kDefaultLowSpeedWindowSeconds = 60;

    CURLHelper2();
    ~CURLHelper2();
    CURLHelper2(const CURLHelper2&) = delete;
    CURLHelper2& operator=(const CURLHelper2&) = delete;

    // Creates the handle on first use and clears what the last request left:
    // response, status, error, abort flag and request header lines.
    void reset();
    // Prepares a request of `url` with `headerLines`. False when no handle
    // could be made.
    bool setUrl(const std::string& url, std::vector<std::string> headerLines);
    // Like setUrl, with a POST body. A non-empty body adds "Content-Length"
    // and an empty "Expect:" line (never wait for 100-continue) to
    // `headerLines`, where the caller sees them, and makes the request a POST.
    // An empty body sets no method: the request is a GET unless the caller
    // chooses otherwise, and never sends an earlier request's body.
    bool setPost(const std::string& url, const std::string& body,
                 std::vector<std::string>& headerLines);

    // Runs the prepared request, handing each body block to `writer`. True when
    // the transfer succeeded, whatever the HTTP status; otherwise error()
    // holds "CURL: " and libcurl's text.
    bool perform(const BodyWriter& writer);
    // perform, collecting the body. On failure status() becomes -1 and the
    // result is empty.
    std::string response();

    void requestAbort() { m_abort.store(true); }
    bool abortRequested() const { return m_abort.load(); }

    // 0 when no status line was parsed, -1 after a failed response().
    int32_t status() const { return m_status; }
    const HeaderMap& responseHeaders() const { return m_responseHeaders; }
    const std::string& error() const { return m_error; }
    const std::string& url() const { return m_url; }
    // For the options a caller sets per request (method, connect timeout).
    CURL* handle() const { return m_curl; }

    // Applies from the next prepared request on.
    void setLowSpeedWindow(long seconds) { m_lowSpeedWindowSeconds = seconds; }
    // A limit on the whole request, connection included, for calls that must
    // not hold their caller long even while a peer trickles data; 0 (the
    // default) sets none. Applies from the next prepared request on.
    void setTotalTimeLimit(long milliseconds) { m_totalTimeLimitMs = milliseconds; }
    long totalTimeLimit() const { return m_totalTimeLimitMs; }
    void setProgressHook(ProgressHook hook) { m_progressHook = std::move(hook); }
    // The request goes only to a peer whose certificate holds this public
    // key (in publicKeyPin's form): with any other key the connection fails
    // before a byte of the request is sent. Empty: any key. Applies from the
    // next prepared request on; a connection kept open is used again only
    // when it was checked for the same key.
    void setPinnedPublicKey(std::string pin) { m_pinnedPublicKey = std::move(pin); }
    // Whether the connections of the next prepared requests are kept open
    // for later ones (the default) or closed once their answer is in.
    void setKeepConnection(bool keep) { m_keepConnection = keep; }
    // Whether the next prepared requests must open a connection of their own
    // rather than use one kept open (by default they use one).
    void setFreshConnection(bool fresh) { m_freshConnection = fresh; }
    // The last request failed on a connection kept open from an earlier one
    // before any byte of an answer arrived, and not by an abort: the peer
    // had most likely closed the connection just as the request went out.
    bool failedUnansweredOnReusedConnection() const { return m_failedUnansweredOnReused; }
    // The pin of the public key the peer of the last request presented;
    // empty when none was seen (no TLS, or no answer came).
    const std::string& peerPublicKey() const { return m_peerPublicKey; }
    // Whether the last request failed because the peer presented another key
    // than the pinned one (nothing of the request was sent).
    bool peerKeyRefused() const { return m_peerKeyRefused; }

    // Reads the header blocks libcurl saw: `status` becomes the code of the
    // last status line (an interim 100 is overridden by what follows), and
    // every "Name: value" line is stored by its name, a later value replacing
    // an earlier one. The name ends at the first colon, spaces after the
    // colon are skipped, and the rest, colons included, is the value.
    static void parseHeaderText(const std::string& text, int32_t& status, HeaderMap& headers);

protected:
    void clearAbort() { m_abort.store(false); }

private:
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static int onTransferInfo(void* self, curl_off_t downloadTotal, curl_off_t downloadNow,
                              curl_off_t uploadTotal, curl_off_t uploadNow);
    void setStandingOptions();
    // Whether a transfer that ended with `code` failed unanswered on a kept connection.
    bool failedUnansweredOnReused(CURLcode code) const;
    // Takes the key of the connection that is answering.
    void notePeerPublicKey();

    CURL* m_curl = nullptr;
    std::string m_url;
    // libcurl reads the body from here during the transfer.
    std::string m_postBody;
    HeaderMap m_responseHeaders;
    int32_t m_status = 0;
    curl_slist* m_requestHeaders = nullptr;
    std::atomic<bool> m_abort{false};
    BodyWriter m_bodyWriter;
    std::string m_error;
    // The header lines of the answer being received.
    std::string m_headerText;
    std::string m_pinnedPublicKey;
    bool m_keepConnection = true;
    bool m_freshConnection = false;
    bool m_failedUnansweredOnReused = false;
    std::string m_peerPublicKey;
    bool m_peerKeyRefused = false;
    long m_lowSpeedWindowSeconds = kDefaultLowSpeedWindowSeconds;
    long m_totalTimeLimitMs = 0;
    ProgressHook m_progressHook;
};
