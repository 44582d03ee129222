#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/client/marlquinhttpclientpool.h"
#include "core/discovery/marlquinudpserver.h"
#include "engine/engine.h"
#include "engine/taskkey.h"
#include "engine/tasklock.h"

#include <functional>
#include <memory>

// What every job of one run of a received task works with: the task, the
// sender found for the run, and the running handle that the start gave the
// task for this run. The download jobs share one copy, held by the run's
// dispatch (receivedispatch.h).
//
// A run ends when its handle is dropped (stop, removal, clearing or
// completion). A quick stop and start gives the task a new handle, so jobs of
// the old run can tell that they are no longer the task's current run: they
// start nothing more, report nothing more and leave the task's files to the
// new run.
struct ReceiveRun {
    TaskKey key;
    // Empty `ip` until the sender is found, and when it was not.
    MarlquinUdpServer::ServerItem peer;
    // Held weakly, like the pool holds its jobs: only the task entry owns it.
    std::weak_ptr<MarlquinHttpClientPool::Handler::P> handle;
    // The key the sender is pinned to (publicKeyPin): every request of the
    // run, and so the task's password, goes only to a device presenting it.
    std::string peerKey{};
    // The engine the run works for: its table, pool and committer.
    Engine* owner = &engine();
    // When no sender was found: why, as every file of the run fails with it
    // (empty: the text that asks the user to connect the device by hand).
    std::string noPeerError{};
    // What the names of the task's temporary files are made with
    // (temporaryname.h); empty until the run has it, and when it could not
    // be had (then no sender is asked and `noPeerError` says why).
    std::string temporaryKey{};

    // Lock-free: true while the run's handle lives.
    bool isCurrent() const { return !handle.expired(); }
    // The address, port, password and key of every request of the run.
    PeerAddr peerAddr() const { return PeerAddr{peer.ip, peer.port, peer.server.pwd, peerKey}; }
};

// Whether the run is the one the task entry holds now. Needs the task lock.
bool isCurrentRun(const TaskLock& held, const ReceiveRun& run);

// The way a received file's status enters the status path (see
// filestatuscommitter.h): hands it to the status committer of the run's
// engine, unless the run has ended: a stopped run's late statuses (the abort
// of its transfers above all) must not count in the run that follows it.
void commitIfCurrent(const ReceiveRun& run, const std::string& fid,
                     const TransferFileStatus& status);
