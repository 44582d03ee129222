/*
 * Tests PeerConnections, which admits connections per address under a per-address cap and a total
 * cap. When the places run out, it may shut down an existing connection to make room. Each
 * connection is the server end of a real socket pair, so a shutdown shows up at the peer end as
 * end of stream. A case admits its held connections in order, marks some as answering with
 * setAnswering, then admits a newcomer. It checks which connection, if any, was shut down and what
 * heldBy reports. The third constructor argument bounds how many given-up connections may still be
 * open.
 */
#include "core/server/peerconnections.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

// The places of a server's connections: who gets one when they run short,
// and who gives one up.
namespace {

// One connection as the table sees it: the server's end of a socket pair,
// and the peer's end, which tells whether the server's end was shut down.
struct Peer {
    // The end handed to the table. It stays -1 if socketpair failed.
    int server = -1;
    int peer = -1;
    // The id from admit. Zero means the table refused the connection.
    uint64_t id = 0;

    Peer() {
        int ends[2];
        // On a Unix stream pair, shutting down one end reads as end of stream at the other.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
            server = ends[0];
            peer = ends[1];
        }
    }
    ~Peer() {
        ::close(server);
        ::close(peer);
    }
    // A copy would close the same descriptors twice.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool shutDown() const {
        char byte = 0;
        // recv returns 0 only on end of stream. MSG_DONTWAIT makes a live, silent connection
        // return -1 at once instead of blocking, so the answer is false.
        return ::recv(peer, &byte, 1, MSG_DONTWAIT) == 0;
    }
};

struct Held {
    std::string address;
    // AnsweredOnce means the connection was set answering and then back to waiting.
    enum class State { Idle, Answering, AnsweredOnce } state = State::Idle;
};

TEST(PeerConnectionsTest, WhenPlacesRunShortTheAddressHoldingMostGivesOneUp) {
    using State = Held::State;
    constexpr size_t kPerAddress = 4;
    // Six held connections fill the total, so every case except the last starts full.
    constexpr size_t kInAll = 6;
    struct Case {
        const char* name;
        std::vector<Held> held;  // admitted in this order
        std::string newcomer;
        bool admitted;
        int givesUp;  // index into `held`, -1: nobody
    };
    // Worked examples, with A holding 4 and B holding 2. Newcomer C takes a place from A, the
    // address holding most; A's first connection is answering, so its oldest idle one, index 1,
    // goes. Newcomer B would hold 3 against A's 3 after the swap, so it is admitted only because
    // it held two fewer. With A at 3 and B at 2, B would end up level with A and is refused. The
    // last case is refused at A's own cap of 4 though the total is not reached.
    const Case cases[] = {
        {"a newcomer takes the oldest idle place of the address holding most",
         {{"A", State::Answering}, {"A"}, {"A"}, {"A"}, {"B"}, {"B"}},
         "C",
         true,
         1},
        {"an address holding fewer by two takes one too",
         {{"A"}, {"A"}, {"A"}, {"A"}, {"B"}, {"B"}},
         "B",
         true,
         0},
        {"addresses holding alike keep their places",
         {{"A"}, {"A"}, {"A"}, {"B"}, {"B"}, {"B"}},
         "B",
         false,
         -1},
        {"an address holding one less than the most keeps out",
         {{"A"}, {"A"}, {"A"}, {"B"}, {"B"}, {"C"}},
         "B",
         false,
         -1},
        {"a connection back from its answer waits anew",
         {{"A", State::AnsweredOnce}, {"A"}, {"A"}, {"A"}, {"B"}, {"B"}},
         "C",
         true,
         1},
        {"with every connection answering, the one answering longest",
         {{"A", State::Answering},
          {"A", State::Answering},
          {"A", State::Answering},
          {"B"},
          {"B"},
          {"C"}},
         "D",
         true,
         0},
        {"the cap of an address holds whatever others hold",
         {{"A"}, {"A"}, {"A"}, {"A"}},
         "A",
         false,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bound of 8 on closing connections is never reached here.
        PeerConnections connections(kPerAddress, kInAll, 8);
        std::vector<Peer> peers(c.held.size());
        for (size_t i = 0; i < c.held.size(); ++i) {
            // The admission order sets which connection counts as oldest.
            peers[i].id = connections.admit(peers[i].server, c.held[i].address);
            ASSERT_NE(peers[i].id, 0u);
        }
        // States are set after every admit. An AnsweredOnce connection therefore starts waiting
        // after the others, which is why index 1, not 0, gives up its place in that case.
        for (size_t i = 0; i < c.held.size(); ++i) {
            if (c.held[i].state != State::Idle) {
                connections.setAnswering(peers[i].id, true);
            }
            if (c.held[i].state == State::AnsweredOnce) {
                connections.setAnswering(peers[i].id, false);
            }
        }
        Peer newcomer;
        const uint64_t id = connections.admit(newcomer.server, c.newcomer);
        EXPECT_EQ(id != 0, c.admitted);
        for (size_t i = 0; i < peers.size(); ++i) {
            EXPECT_EQ(peers[i].shutDown(), static_cast<int>(i) == c.givesUp) << "connection " << i;
        }
        // Even a refused newcomer is not shut down by admit.
        EXPECT_FALSE(newcomer.shutDown());
        if (c.givesUp >= 0) {
            const std::string& loser = c.held[static_cast<size_t>(c.givesUp)].address;
            size_t before = 0;
            for (const Held& held : c.held) {
                before += held.address == loser ? 1 : 0;
            }
            // The connection given up no longer counts toward its address.
            EXPECT_EQ(connections.heldBy(loser), before - 1);
        }
    }
}

// Worked: A fills all 4 places, and B gets in by shutting held[0], making count 5. C is then
// refused because one closing connection is already the bound. After forget, C gets in by shutting
// held[1]. Count is 5 again (two live A, one closing A, B, C), while heldBy("A") counts only the 2
// live ones.
TEST(PeerConnectionsTest, PlacesGivenUpAreBoundedUntilTheirConnectionsEnd) {
    // Every place taken by A; at most one connection may be closing.
    PeerConnections connections(4, 4, 1);
    Peer held[4];
    for (Peer& peer : held) {
        peer.id = connections.admit(peer.server, "A");
        ASSERT_NE(peer.id, 0u);
    }
    Peer first;
    Peer second;
    first.id = connections.admit(first.server, "B");
    ASSERT_NE(first.id, 0u);
    EXPECT_TRUE(held[0].shutDown());
    // The one given up has not ended yet: no further place is taken.
    EXPECT_EQ(connections.admit(second.server, "C"), 0u);
    EXPECT_EQ(connections.count(), 5u);

    connections.forget(held[0].id);
    EXPECT_EQ(connections.heldBy("A"), 3u) << "a place given up is not counted twice";
    second.id = connections.admit(second.server, "C");
    EXPECT_NE(second.id, 0u);
    EXPECT_TRUE(held[1].shutDown());
    EXPECT_EQ(connections.heldBy("A"), 2u);
    EXPECT_EQ(connections.count(), 5u);
}

}  // namespace
