#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

// Every limit the peer server puts on what a peer may send or hold. Anyone on
// the network can connect without the password, so each of these keeps one
// host from taking the memory, the threads or the descriptors of the device.
namespace peerlimits {

using namespace std::chrono_literals;

// Request line and header lines together: a peer's headers fit in a
// kilobyte; without a bound, endless header lines are kept in memory.
inline constexpr size_t kMaxHeaderBlockBytes = 16 * 1024;
// Header lines a peer sends with one request, counted apart from their
// bytes because each costs a map node whatever its length (the HTTP library
// adds four of its own to them).
inline constexpr size_t kMaxHeaderCount = 60;
// The body of an offer or a share request: the largest offer within the
// offer limits below takes about 5 MB.
inline constexpr size_t kMaxBodyBytes = 8 * 1024 * 1024;
// The body of every other request: a few ids, an offset, a status text.
inline constexpr size_t kMaxSmallBodyBytes = 64 * 1024;
// Bytes a body may take on the wire beyond its content: the size lines of a
// chunked body.
inline constexpr size_t kBodyFramingBytes = 64 * 1024;
// JSON tokens (objects, arrays, keys and values) of a small body, counted
// before it is parsed: each costs about a hundred bytes once parsed,
// whatever its length as text. A small body holds a few dozen.
inline constexpr size_t kMaxSmallBodyTokens = 64;
// Offers and share requests with bodies above kMaxSmallBodyBytes taken at
// once (the largest offer costs about 30 MB until it is stored); more are
// refused meanwhile, so that no host can have several held in memory.
inline constexpr size_t kMaxLargeBodiesAtOnce = 1;
// A large body must arrive at this rate on average, counted from the end of
// kLargeBodyGrace, or it is cut off, so a body that dribbles gives the place
// above up within seconds. Half of what a 2 Mbit/s link (a weak Wi-Fi)
// carries: the largest offer (at most about 5 MB) comes through such a link
// in about 21 s, and even an 8 MiB body in about 35 s, within kBodyDeadline,
// which bounds how long a body keeping this pace holds the place.
inline constexpr size_t kMinLargeBodyBytesPerSecond = 128 * 1024;
// The first seconds of a large body, which cost it nothing: a new connection
// over a slow link loses a second or two to TCP's slow start and the packets
// it loses then. A body that dribbles is cut off soon after them.
inline constexpr std::chrono::milliseconds kLargeBodyGrace = 3s;
// How long a large body from another address waits for its turn when the
// place is taken, rather than being refused at once: longer than the
// largest offer holds it at the pace above (about 40 s), shorter than the
// 60 s in which a sender whose bytes do not move gives up.
inline constexpr std::chrono::milliseconds kLargeBodyWait = 45s;
// How often a large body waiting for its turn looks whether its connection
// was closed meanwhile.
inline constexpr std::chrono::milliseconds kLargeBodyWaitCheck = 100ms;
// Addresses whose last large body is remembered to order the turns; an
// address further back counts as one that had none lately.
inline constexpr size_t kLargeBodyHoldersRemembered = 64;

// From a connection's first byte (or a kept-alive connection's next request)
// to the end of the request's headers, the TLS handshake included.
inline constexpr std::chrono::milliseconds kHeaderDeadline = 10s;
// From the end of the headers to the end of the body: a peer that sends a
// byte now and then must not hold a thread for ever.
inline constexpr std::chrono::milliseconds kBodyDeadline = 60s;
// The longest wait for the next bytes of a request or for room to write an
// answer, within the deadlines above.
inline constexpr std::chrono::milliseconds kIoTimeout = 5s;

// How much longer than an ordinary request a device may take to read a body
// of `bytes` that keeps to the rules above: a large one may wait for the
// place for large bodies, then arrive at the slowest pace taken. A sender
// gives such a request this much time beyond its own limit.
constexpr std::chrono::milliseconds largeBodyAllowance(size_t bytes) {
    if (bytes <= kMaxSmallBodyBytes) {
        return std::chrono::milliseconds(0);
    }
    const std::chrono::milliseconds atPace(bytes * 1000 / kMinLargeBodyBytesPerSecond);
    return kLargeBodyWait + std::min(kBodyDeadline, kLargeBodyGrace + atPace);
}

// A file's chunks follow one another on one connection; a small count would
// make the peer reconnect (a new TLS handshake) every few chunks.
inline constexpr size_t kKeepAliveMaxCount = 1000;
// Short, so idle connections do not hold threads for long; a client that
// sends its next chunk request at once never notices.
inline constexpr std::chrono::milliseconds kKeepAliveTimeout = 2s;

// Connections open at once from one address: a receiving peer's download
// workers (at most 64) and its reports fit, one host cannot hold them all.
inline constexpr size_t kMaxConnectionsPerAddress = 80;
// Connections open at once in all: each holds a thread and a descriptor.
inline constexpr size_t kMaxConnections = 256;
// Connections that gave their place up to a newcomer (when every place is
// taken, the address holding the most gives one up to an address holding
// few) and have not ended yet: each holds its thread until it notices,
// within a moment.
inline constexpr size_t kMaxConnectionsClosing = 64;
// Connections the system may queue before the server accepts them.
inline constexpr int kListenBacklog = 64;
// The pause before accepting again when the process has no descriptor left,
// so the accept loop does not spin meanwhile.
inline constexpr std::chrono::milliseconds kAcceptRetryPause = 50ms;
// After an answer that refused a request whose body was not read, the
// connection reads and drops at most this much, for at most this long, so
// that a peer still sending a request of ordinary size gets the answer
// instead of a reset; then it closes anyway.
inline constexpr size_t kLingerBytes = 1024 * 1024;
inline constexpr std::chrono::milliseconds kLingerTime = 1s;

// Wrong passwords an address may present before it is refused for a while.
inline constexpr int kFreeWrongPasswords = 5;
// The first refusal period; each further wrong password doubles it ...
inline constexpr std::chrono::milliseconds kFirstLockout = 1s;
// ... up to this, so a guesser gets about one guess a minute.
inline constexpr std::chrono::milliseconds kMaxLockout = 60s;
// An address's wrong passwords are forgotten this long after the last one.
inline constexpr std::chrono::milliseconds kWrongPasswordMemory = 15min;
// Addresses whose wrong passwords are remembered at once; the oldest is
// forgotten first, so the table stays small whatever a guesser does.
inline constexpr size_t kMaxTrackedAddresses = 4096;
// Wrong passwords from all addresses together that the device takes before
// it refuses every address not trusted below: a few peers with an old
// password, or a user's typos, do not reach it ...
inline constexpr int kDeviceWrongPasswords = 10;
// ... and one of them comes back each second, so a guesser with thousands
// of addresses (each with its free guesses) gets about one guess a second.
inline constexpr std::chrono::milliseconds kDeviceWrongPasswordRefill = 1s;
// An address that presented the right password is served while the
// device's budget is spent, for this long after its last right one: the
// devices in use keep working during an attack from other addresses.
inline constexpr std::chrono::milliseconds kTrustedAddressMemory = 1h;
// Trusted addresses remembered at once; only holders of the password get
// in, and the one heard from longest ago makes room.
inline constexpr size_t kMaxTrustedAddresses = 1024;

// Files in one offered task: each becomes a row and a message-box line on
// this device before anyone answers.
inline constexpr size_t kMaxOfferFiles = 10000;
// JSON tokens of an offer or a share request: an offer takes 13 per file.
inline constexpr size_t kMaxLargeBodyTokens = 14 * kMaxOfferFiles;
// A file name's bytes, as the file system allows.
inline constexpr size_t kMaxFileNameBytes = 255;
// Any other text of an offer (device name, type, media type, ids): no more
// than a path may hold.
inline constexpr size_t kMaxOfferTextBytes = 4096;
// Offers waiting for the user's answer; further ones are refused meanwhile.
inline constexpr size_t kMaxWaitingOffers = 16;
// Of those, offers from one address: a host that sends offers without end
// leaves the other places to other senders.
inline constexpr size_t kMaxWaitingOffersPerAddress = 4;

// Tasks made by share requests that their requester has not begun, from
// one address: a requester begins each as soon as its user has chosen where
// to save it, so a few are plenty ...
inline constexpr size_t kMaxShareTasksNotBegunPerAddress = 4;
// ... and in all: each is a folder with a database on disk; when they are
// all taken, the address holding the most gives one up to a newcomer.
inline constexpr size_t kMaxShareTasksNotBegun = 64;
// A task not begun this long after its share request is removed: its
// requester's user has had time to choose a folder.
inline constexpr std::chrono::milliseconds kShareTaskNotBegunLifetime = 30min;

// The deadlines and connection limits one server applies; tests shorten them.
struct ServerLimits {
    std::chrono::milliseconds headerDeadline = kHeaderDeadline;
    std::chrono::milliseconds bodyDeadline = kBodyDeadline;
    std::chrono::milliseconds ioTimeout = kIoTimeout;
    size_t maxConnectionsPerAddress = kMaxConnectionsPerAddress;
    size_t maxConnections = kMaxConnections;
    std::chrono::milliseconds largeBodyGrace = kLargeBodyGrace;
    size_t minLargeBodyBytesPerSecond = kMinLargeBodyBytesPerSecond;
    std::chrono::milliseconds largeBodyWait = kLargeBodyWait;
};

// How wrong passwords slow addresses down; tests shorten the periods.
struct PasswordLockout {
    int freeWrongPasswords = kFreeWrongPasswords;
    std::chrono::milliseconds firstLockout = kFirstLockout;
    std::chrono::milliseconds maxLockout = kMaxLockout;
    std::chrono::milliseconds memory = kWrongPasswordMemory;
    size_t maxTrackedAddresses = kMaxTrackedAddresses;
    int deviceWrongPasswords = kDeviceWrongPasswords;
    std::chrono::milliseconds deviceRefill = kDeviceWrongPasswordRefill;
    std::chrono::milliseconds trustedFor = kTrustedAddressMemory;
    size_t maxTrustedAddresses = kMaxTrustedAddresses;
};

// How many tasks share requests may leave unbegun, and for how long; tests
// make them small.
struct ShareRequestLimits {
    size_t perAddress = kMaxShareTasksNotBegunPerAddress;
    size_t inAll = kMaxShareTasksNotBegun;
    std::chrono::milliseconds lifetime = kShareTaskNotBegunLifetime;
};

}  // namespace peerlimits
