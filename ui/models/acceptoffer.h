#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

class ExpTransferTask;

// Tells the sender of an offered task whether this device takes it (POST
// "/task/recv/notif"). Its outcome is not reported: the interface goes on as
// if the answer arrived. Blocks for the request, at most `timeLimitMs`.
void answerOffer(const ExpTransferTask& task, bool accept, int32_t timeLimitMs);

// Removes the offer from the store of offers, then answers the sender
// "accept": false: nobody can answer it again, and it no longer takes one of
// the few places for waiting offers, even while the sender is slow to take
// the answer. Blocks like answerOffer.
void refuseOffer(const ExpTransferTask& task, int32_t timeLimitMs);

// Takes an offered task into the folder the user chose: reads its files from
// the store of offers, keeps it as a received task (storeReceivedTask),
// removes the offer from the store of offers and answers the sender
// "accept": true. When the task cannot be stored the offer is refused (refuseOffer)
// and the store's error text comes back.
//
// Blocks for the disk, in proportion to the files, and for one request:
// call it on a work queue.
std::optional<QString> acceptOffer(ExpTransferTask& task, const std::string& folderUrl,
                                   int32_t timeLimitMs);
