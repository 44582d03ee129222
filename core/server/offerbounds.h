#pragma once

#include "core/records/transferfile.h"
#include "core/records/transfertask.h"

#include <string_view>
#include <vector>

// What a task offered to this device may hold, so that storing it and asking
// the user about it stays small. An offer (POST "/task/recv") and the answer
// to this device's share request both become a received task, and both meet
// these bounds before anything of them is stored.
namespace offerbounds {

// The text of an offer refused before it is parsed.
inline constexpr const char* kTooLarge = "Request too large.";

// The text of the first bound the offer's text exceeds before it is parsed
// (its bytes, its JSON tokens), or null.
const char* textProblem(std::string_view text);
// The text of the first bound the parsed `task` with its `files` exceeds
// (files per task, name bytes, text bytes), or null.
const char* taskProblem(const TransferTask& task, const std::vector<TransferFile>& files);

}  // namespace offerbounds
