#pragma once

#include "core/records/transferfile.h"
#include "core/records/transfertask.h"

#include <string>
#include <vector>

// A task with every field set and a fresh id, so round trips show each field.
TransferTask sampleTask();
// `count` files of `task` with fresh ids, distinct values and the given statuses
// (all 0 when `statuses` is shorter).
std::vector<TransferFile> sampleFiles(const TransferTask& task, int count,
                                      const std::vector<int32_t>& statuses = {});
// `files` as a store gives them back: owned by `task`, without the remote flag
// and the description, which have no column.
std::vector<TransferFile> storedForm(const TransferTask& task, std::vector<TransferFile> files);

TransferTaskStatus taskCounts(int32_t total, int32_t failed, int32_t successes);
TransferFileStatus fileStatus(int32_t status, int64_t offset, std::string error = "",
                              std::string desc = "");
