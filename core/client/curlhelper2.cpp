#include "core/client/curlhelper2.h"

#include "core/client/publickeypin.h"

#include <openssl/ssl.h>

#include <charconv>
#include <mutex>

namespace {

// libcurl's global state is set up once for the process, during static
// initialisation (before any thread of the program exists) and, should a
// static object make a request object even earlier, by its constructor. It
// is never torn down: objects that outlive an exit handler (static pools)
// still clean up their handles at exit.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

const bool kCurlInitialised = (initCurlOnce(), true);

bool startsWithHttpIgnoringCase(const std::string& line) {
    static const char kHttp[] = "HTTP";
    if (line.size() < 4) {
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        const char c = line[i];
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != kHttp[i]) {
            return false;
        }
    }
    return true;
}

enum class LineKind { StatusLine, Other };

// A status line is "HTTP", at least one more non-space character, a space and
// the code's digits; anything may follow the digits. A code too large for
// `status` leaves it alone.
LineKind readStatusLine(const std::string& line, int32_t& status) {
    if (!startsWithHttpIgnoringCase(line)) {
        return LineKind::Other;
    }
    const size_t space = line.find(' ', 4);
    if (space == std::string::npos || space == 4) {
        return LineKind::Other;
    }
    const size_t digitsBegin = space + 1;
    size_t digitsEnd = digitsBegin;
    while (digitsEnd < line.size() && line[digitsEnd] >= '0' && line[digitsEnd] <= '9') {
        ++digitsEnd;
    }
    if (digitsEnd == digitsBegin) {
        return LineKind::Other;
    }
    int32_t value = 0;
    const auto [end, ec] =
        std::from_chars(line.data() + digitsBegin, line.data() + digitsEnd, value);
    if (ec == std::errc{} && end == line.data() + digitsEnd) {
        status = value;
    }
    return LineKind::StatusLine;
}

// The name is at least one character and ends at the first colon after it;
// spaces after the colon are skipped. A value of spaces only keeps one space,
// and a line that ends at its colon is no header line.
bool readHeaderLine(const std::string& line, std::string& name, std::string& value) {
    const size_t colon = line.find(':', 1);
    if (colon == std::string::npos || colon + 1 == line.size()) {
        return false;
    }
    size_t valueBegin = colon + 1;
    while (valueBegin < line.size() && line[valueBegin] == ' ') {
        ++valueBegin;
    }
    name = line.substr(0, colon);
    value = valueBegin < line.size() ? line.substr(valueBegin) : std::string(" ");
    return true;
}

}  // namespace

CURLHelper2::CURLHelper2() {
    initCurlOnce();
}

CURLHelper2::~CURLHelper2() {
    if (m_requestHeaders != nullptr) {
        curl_slist_free_all(m_requestHeaders);
    }
    if (m_curl != nullptr) {
        curl_easy_cleanup(m_curl);
    }
}

void CURLHelper2::reset() {
    if (m_curl == nullptr) {
        m_curl = curl_easy_init();
        if (m_curl != nullptr) {
            setStandingOptions();
        }
    }
    m_responseHeaders.clear();
    m_status = 0;
    m_peerPublicKey.clear();
    m_peerKeyRefused = false;
    m_abort.store(false);
    if (m_requestHeaders != nullptr) {
        curl_slist_free_all(m_requestHeaders);
        m_requestHeaders = nullptr;
    }
    m_error.clear();
}

void CURLHelper2::setStandingOptions() {
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Only the peer API's schemes: a redirect must never reach a local file.
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A peer that went to sleep or lost its network must not hold a call for
    // ever: keep-alive probes find a dead connection, the low-speed limit a
    // silent one, and the transfer-info callback sees an abort about once a
    // second even when nothing arrives.
    curl_easy_setopt(m_curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(m_curl, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(m_curl, CURLOPT_TCP_KEEPINTVL, 10L);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CURLHelper2::onTransferInfo);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
}

bool CURLHelper2::setUrl(const std::string& url, std::vector<std::string> headerLines) {
    reset();
    if (m_curl == nullptr) {
        return false;
    }
    // Devices present self-signed certificates.
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, m_lowSpeedWindowSeconds);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, m_totalTimeLimitMs);
    // libcurl checks the pin also without verifying the certificate, and
    // keeps connections checked for one pin apart from the others.
    curl_easy_setopt(m_curl, CURLOPT_PINNEDPUBLICKEY,
                     m_pinnedPublicKey.empty() ? nullptr : m_pinnedPublicKey.c_str());
    curl_easy_setopt(m_curl, CURLOPT_FORBID_REUSE, m_keepConnection ? 0L : 1L);
    m_url = url;
    curl_easy_setopt(m_curl, CURLOPT_URL, m_url.c_str());
    for (const std::string& line : headerLines) {
        curl_slist* extended = curl_slist_append(m_requestHeaders, line.c_str());
        if (extended == nullptr) {
            break;
        }
        m_requestHeaders = extended;
    }
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_requestHeaders);
    return true;
}

bool CURLHelper2::setPost(const std::string& url, const std::string& body,
                          std::vector<std::string>& headerLines) {
    if (!body.empty()) {
        headerLines.push_back("Content-Length: " + std::to_string(body.size()));
        headerLines.push_back("Expect:");
    }
    if (!setUrl(url, headerLines)) {
        return false;
    }
    m_postBody = body;
    if (body.empty()) {
        // The handle keeps options across requests: drop the last request's
        // body and method so nothing stale goes out.
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, m_postBody.c_str());
        curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
        return true;
    }
    curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, m_postBody.data());
    return true;
}

bool CURLHelper2::perform(const BodyWriter& writer) {
    m_bodyWriter = writer;
    m_headerText.clear();
    m_peerPublicKey.clear();
    CURLcode code = CURLE_FAILED_INIT;
    if (m_curl != nullptr) {
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CURLHelper2::onBody);
        curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &CURLHelper2::onHeader);
        code = curl_easy_perform(m_curl);
    }
    m_bodyWriter = nullptr;
    m_responseHeaders.clear();
    m_status = 0;
    parseHeaderText(m_headerText, m_status, m_responseHeaders);
    m_peerKeyRefused = code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
    if (code != CURLE_OK) {
        m_error = std::string("CURL: ") + curl_easy_strerror(code);
    }
    return code == CURLE_OK;
}

std::string CURLHelper2::response() {
    std::string body;
    const bool ok = perform([&body](std::string_view block) {
        body.append(block);
        return true;
    });
    if (!ok) {
        m_status = -1;
        return {};
    }
    return body;
}

size_t CURLHelper2::onBody(char* data, size_t size, size_t count, void* self) {
    auto* helper = static_cast<CURLHelper2*>(self);
    const size_t length = size * count;
    if (helper->m_abort.load()) {
        return CURL_WRITEFUNC_ERROR;
    }
    if (helper->m_bodyWriter && !helper->m_bodyWriter(std::string_view(data, length))) {
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

size_t CURLHelper2::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* helper = static_cast<CURLHelper2*>(self);
    const size_t length = size * count;
    helper->m_headerText.append(data, length);
    if (helper->m_peerPublicKey.empty()) {
        helper->notePeerPublicKey();
    }
    return length;
}

void CURLHelper2::notePeerPublicKey() {
    // The connection's TLS object is only sure to live while it answers,
    // which is why the key is taken here and not after the transfer.
    const curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(m_curl, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
        info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
        return;
    }
    m_peerPublicKey =
        publicKeyPin(SSL_get0_peer_certificate(static_cast<const SSL*>(info->internals)));
}

int CURLHelper2::onTransferInfo(void* self, curl_off_t downloadTotal, curl_off_t downloadNow,
                                curl_off_t /*uploadTotal*/, curl_off_t /*uploadNow*/) {
    auto* helper = static_cast<CURLHelper2*>(self);
    if (helper->m_abort.load()) {
        return 1;
    }
    if (helper->m_progressHook) {
        helper->m_progressHook(downloadTotal, downloadNow);
    }
    return 0;
}

void CURLHelper2::parseHeaderText(const std::string& text, int32_t& status, HeaderMap& headers) {
    size_t lineBegin = 0;
    std::string line;
    std::string name;
    std::string value;
    while (lineBegin < text.size()) {
        size_t lineEnd = text.find('\n', lineBegin);
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        line.assign(text, lineBegin, lineEnd - lineBegin);
        lineBegin = lineEnd + 1;
        std::erase(line, '\r');
        if (readStatusLine(line, status) == LineKind::StatusLine) {
            continue;
        }
        if (readHeaderLine(line, name, value)) {
            headers[name] = value;
        }
    }
}
