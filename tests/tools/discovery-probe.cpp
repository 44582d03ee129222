// One discovery device for tests that need real processes: it starts the
// discovery server with the data directory from MARLQUIN_DATA_DIR and prints
// one JSON line per notice and per change of its peer table, until SIGTERM or
// SIGINT, when it stops the server (which says "bye") and exits 0.
//
//   discovery-probe [--name NAME]
//
// Run it only inside a network namespace made for the test: it broadcasts.

#include "core/discovery/marlquinudpserver.h"
#include "core/json/jsonvalue.h"

#include <signal.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

using ServerItem = MarlquinUdpServer::ServerItem;

std::mutex outputMutex;

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every line starts with the steady time and the event's name.
JsonValue line(const char* event) {
    JsonValue json = JsonValue::newObject();
    json.setInt64("t", steadyMs());
    json.setString("event", event);
    return json;
}

void print(const JsonValue& json) {
    std::lock_guard lock(outputMutex);
    std::printf("%s\n", json.toJsonString().c_str());
    std::fflush(stdout);
}

JsonValue peerLine(const char* event, const ServerItem& item) {
    JsonValue json = line(event);
    json.setString("ip", item.ip);
    json.setInt("port", item.port);
    json.setString("uid", item.server.uid);
    json.setString("name", item.server.name);
    return json;
}

// Prints what was added to or removed from the table since the last call.
void printTableChanges(const std::vector<ServerItem>& items,
                       std::map<ServerKey, ServerItem>& previous) {
    std::map<ServerKey, ServerItem> current;
    for (const ServerItem& item : items) {
        current.emplace(ServerKey{item.ip, item.port}, item);
    }
    for (const auto& [key, item] : current) {
        if (!previous.contains(key)) {
            print(peerLine("added", item));
        }
    }
    for (const auto& [key, item] : previous) {
        if (current.contains(key)) {
            continue;
        }
        JsonValue json = peerLine("removed", item);
        if (item.lastSeen != 0) {
            // Since the last announcement this probe saw from the peer.
            json.setInt64("silentMs", steadyMs() - item.lastSeen);
        }
        print(json);
    }
    previous = std::move(current);
}

}  // namespace

int main(int argc, char** argv) {
    std::string name;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
            name = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--name NAME]\n", argv[0]);
            return 2;
        }
    }
    // Blocked before any thread starts, so only sigtimedwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ServerInfo me = ServerInfo::me();
    if (!name.empty() && me.name != name) {
        me.name = name;
        if (!ServerInfo::saveMe(me)) {
            std::fprintf(stderr, "cannot save the device record\n");
            return 1;
        }
    }

    MarlquinUdpServer server;
    const bool started = server.start(
        [](ServerItem item, MarlquinUdpServer::ServerItemStatus status) {
            JsonValue json = peerLine("notice", item);
            json.setInt("status", static_cast<int32_t>(status));
            print(json);
        },
        [](const std::string& error) {
            JsonValue json = line("failure");
            json.setString("error", error);
            print(json);
        });
    if (!started) {
        JsonValue json = line("failed");
        json.setString("error", server.lastError());
        print(json);
        return 1;
    }
    JsonValue startedLine = line("started");
    startedLine.setString("uid", me.uid);
    startedLine.setInt("port", me.port);
    print(startedLine);

    std::map<ServerKey, ServerItem> previous;
    const timespec pollPause{0, 50'000'000};
    while (sigtimedwait(&stopSignals, nullptr, &pollPause) < 0) {
        printTableChanges(server.getServers(""), previous);
    }
    server.stop();
    print(line("stopped"));
    return 0;
}
