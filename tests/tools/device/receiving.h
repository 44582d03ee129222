#pragma once

#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"

#include <string>

// The receiving side's steps, done as the interface does them once its user
// answered.

// The user chose `folder` (an absolute path) for the task: the folder's
// bookmark under the task's id on the receive side, the task's `root`, and
// every file's save path below it, made unique. False, with `error`, when a
// file's place was refused (that file then has no save path and fails).
bool chooseSaveFolder(ExpTransferTask& task, ExpTransferFileList& files, const std::string& folder,
                      std::string& error);

// Keeps the task with its files in the store of received tasks; false,
// with `error`, when it could not be stored.
bool storeReceived(const ExpTransferTask& task, const ExpTransferFileList& files,
                   std::string& error);

// Accepts an offer kept in the store of offers: save folder, receive store,
// the accept notice to the sender, the offer's removal from the store of
// offers, the start. Every step runs whatever the earlier ones gave; false,
// with the last failure's text in `error`, when any failed.
bool acceptOffer(ExpTransferTask offer, const std::string& folder, std::string& error);

// Refuses an offer, in two steps as the interface does: first the offer
// leaves the store of offers, so its place is free at once; false, with
// `error`, when it could not be removed.
bool dropOffer(const ExpTransferTask& offer, std::string& error);
// Then the refuse notice to the sender, which may wait for the sender up
// to the request's time limit. False, with `error`, when the sender did not
// take it.
bool tellRefusal(const ExpTransferTask& offer, std::string& error);
