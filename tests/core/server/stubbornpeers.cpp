#include "tests/core/server/stubbornpeers.h"

#include "tests/core/server/rawtlsclient.h"

StubbornPeers::StubbornPeers(Kind kind, int port, std::string start, size_t count,
                             std::string sourceAddress) {
    for (size_t i = 0; i < count; ++i) {
        m_threads.emplace_back(
            [this, kind, port, start, sourceAddress] { run(kind, port, start, sourceAddress); });
    }
}

StubbornPeers::~StubbornPeers() {
    release();
}

bool StubbornPeers::waitUntil(size_t connected, size_t holding) {
    return m_connected.waitForCount(connected) && m_holding.waitForCount(holding);
}

void StubbornPeers::release() {
    m_released = true;
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void StubbornPeers::run(Kind kind, int port, const std::string& start,
                        const std::string& sourceAddress) {
    struct Finished {
        std::atomic<size_t>& count;
        ~Finished() { ++count; }
    } finished{m_finished};
    RawTlsClient client(RawTlsClient::Options{TLS1_2_VERSION, 0, 4096, sourceAddress});
    if (!client.connect(port)) {
        return;
    }
    m_connected.add("connected");
    if (kind == Kind::DribblesHandshake) {
        dribble(start, [&client](std::string_view bytes) { return client.sendPlain(bytes); });
        return;
    }
    if (!client.handshake()) {
        return;
    }
    if (kind == Kind::DribblesRequest) {
        dribble(start, [&client](std::string_view bytes) { return client.write(bytes); });
        return;
    }
    if (!client.write(start)) {
        return;
    }
    char buffer[512];
    bool holding = false;
    while (!m_released && client.read(buffer, sizeof buffer) > 0) {
        if (!holding) {
            m_holding.add("holding");
            ++m_holdingNow;
            holding = true;
        }
        std::this_thread::sleep_for(kPause);
    }
    if (holding) {
        --m_holdingNow;
    }
}

void StubbornPeers::dribble(const std::string& start,
                            const std::function<bool(std::string_view)>& send) {
    if (!send(start)) {
        return;
    }
    m_holding.add("holding");
    ++m_holdingNow;
    while (!m_released && send("a")) {
        std::this_thread::sleep_for(kPause);
    }
    --m_holdingNow;
}
