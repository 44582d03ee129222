#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/records/transfertask.h"
#include "engine/receiverun.h"

// Receiving a task: the pool job that one start of a received task posts. It
// finds the sender (at the offer's address, or once pinned by its key, see
// resolvePeer), records a new address, tells the sender with POST
// "/task/recv/start", gives the files done already their names where a
// device stopped between recording them done and moving them, and has the
// job queue dispatch every unfinished file.
// `run` holds the key and the run's handle; its peer is filled here.
// `task` is the record as the start left it.
void receiveTaskJob(MarlquinHttpClient& client, ReceiveRun run, const TransferTask& task);

// The dispatch job (on the job queue): hands every unfinished file of the
// task, failed ones first, to its download as the pool's workers free up
// (receivedispatch.h): plain files whole, folders by their pending entries
// (failed entries pending again) or, when nothing is pending, by a listing
// of their top level. A finished file is committed, and so reported to the
// sender, again: a report made while the sender was away is lost to it.
// Does nothing when the run is no longer the task's current one.
void dispatchReceiveFiles(const ReceiveRun& run);
