#include "engine/temporarykey.h"

#include "core/store/transfertaskdb.h"
#include "platform/uuid.h"

#include <utility>

namespace {

// The stored text: the key, then a word for the earlier version's files.
constexpr const char* kAdopting = " adopting";
constexpr const char* kAdopted = " adopted";

std::string storedText(const TemporaryKey& key) {
    switch (key.legacy) {
        case LegacyTemporaries::None:
            return key.key;
        case LegacyTemporaries::Adopting:
            return key.key + kAdopting;
        case LegacyTemporaries::Adopted:
            return key.key + kAdopted;
    }
    return key.key;
}

TemporaryKey parsedText(const std::string& text) {
    for (const auto& [word, legacy] : {std::pair{kAdopting, LegacyTemporaries::Adopting},
                                       std::pair{kAdopted, LegacyTemporaries::Adopted}}) {
        if (text.ends_with(word)) {
            return TemporaryKey{text.substr(0, text.size() - std::string(word).size()), legacy};
        }
    }
    return TemporaryKey{text, LegacyTemporaries::None};
}

bool saveKey(const std::string& tid, const TemporaryKey& key, std::string& error) {
    TransferTaskDb store(TransferTaskDb::Direction::Receive);
    if (!store.saveTemporaryKey(tid, storedText(key))) {
        error = store.lastErr();
        return false;
    }
    return true;
}

}  // namespace

bool readTemporaryKey(const std::string& tid, std::optional<TemporaryKey>& key,
                      std::string& error) {
    TransferTaskDb store(TransferTaskDb::Direction::Receive);
    return readTemporaryKey(store, tid, key, error);
}

bool readTemporaryKey(TransferTaskDb& store, const std::string& tid,
                      std::optional<TemporaryKey>& key, std::string& error) {
    std::string text;
    if (!store.readTemporaryKey(tid, text)) {
        error = store.lastErr();
        return false;
    }
    key = text.empty() ? std::nullopt : std::optional<TemporaryKey>(parsedText(text));
    return true;
}

bool prepareTemporaryKey(ReceiveRun& run, bool& adoptLegacy, std::string& error) {
    std::optional<TemporaryKey> stored;
    if (!readTemporaryKey(run.key.tid, stored, error)) {
        return false;
    }
    if (!stored) {
        // Stored before any file is named with it, or the next run would
        // not find those files.
        stored = TemporaryKey{platform::newUuid(), LegacyTemporaries::Adopting};
        if (!saveKey(run.key.tid, *stored, error)) {
            return false;
        }
    }
    run.temporaryKey = stored->key;
    adoptLegacy = stored->legacy == LegacyTemporaries::Adopting;
    return true;
}

void markLegacyAdopted(const ReceiveRun& run) {
    // Not stored: the next run takes over what is left once more.
    std::string ignored;
    saveKey(run.key.tid, TemporaryKey{run.temporaryKey, LegacyTemporaries::Adopted}, ignored);
}
