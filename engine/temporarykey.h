#pragma once

#include "core/store/transfertaskdb.h"
#include "engine/receiverun.h"

#include <optional>
#include <string>

// The key of a received task's temporary files (temporaryname.h), kept in
// the task's directory from the moment the task is stored. A task stored by
// an earlier version has none: its first run makes one and takes over the
// temporary files that version left (legacytemporaries.h), and the key
// records that the task had them, so that a deletion also looks for that
// version's names.

enum class LegacyTemporaries {
    None,      // the task never had any
    Adopting,  // being taken over (or a run ended before it was done)
    Adopted,   // taken over; those that could not be stay where they are
};

struct TemporaryKey {
    std::string key;
    LegacyTemporaries legacy = LegacyTemporaries::None;
};

// The stored key of the received task `tid`; none for a task of an earlier
// version that no run has given one yet. False, with `error`, when it cannot
// be read or what is stored is no key; the error never holds the stored text.
bool readTemporaryKey(const std::string& tid, std::optional<TemporaryKey>& key, std::string& error);
// The same from `store`, e.g. one that holds the task set aside for deletion.
bool readTemporaryKey(TransferTaskDb& store, const std::string& tid,
                      std::optional<TemporaryKey>& key, std::string& error);

// Gives the run its task's key before anything of the task is written or
// named. A task of an earlier version gets a new key, stored before any file
// is named with it; `adoptLegacy` then says that the temporary files that
// version left are still to be taken over, after which markLegacyAdopted
// records it. False, with `error`, when the key cannot be read or stored.
bool prepareTemporaryKey(ReceiveRun& run, bool& adoptLegacy, std::string& error);
void markLegacyAdopted(const ReceiveRun& run);
