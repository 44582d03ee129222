#pragma once

#include "core/records/transferfile.h"
#include "engine/receiverun.h"

#include <optional>
#include <string>
#include <vector>

// The key of a received task's temporary files (temporaryname.h), kept in
// the task's directory. A task stored by an earlier version has none yet:
// its first run makes one and takes over the temporary files that version
// left (legacytemporaries.h), and the key records that the task had them,
// so that a deletion also looks for that version's names.

enum class LegacyTemporaries {
    None,      // the task never had any
    Adopting,  // being taken over (or a run was stopped while it did)
    Adopted,   // taken over; those that could not be stay where they are
};

struct TemporaryKey {
    std::string key;
    LegacyTemporaries legacy = LegacyTemporaries::None;
};

// The stored key of the received task `tid`; none when it has none yet.
// False, with `error`, when it cannot be read.
bool readTemporaryKey(const std::string& tid, std::optional<TemporaryKey>& key, std::string& error);

// Gives the run its task's key before anything of the task is written or
// named: the stored one, or for a task without one a new one, stored first.
// A task that an earlier version ran has the temporary files it left taken
// over (`files`: the task's files as the table holds them). False, with
// `error`, when the key cannot be read or stored: the run then has no
// temporary file to write.
bool prepareTemporaryKey(ReceiveRun& run, const std::vector<TransferFile>& files,
                         std::string& error);
