#include "engine/temporarykey.h"

#include "core/store/transfertaskdb.h"
#include "core/util/idcheck.h"
#include "platform/uuid.h"

#include <utility>

namespace {

// The stored text: the key, then a word for the earlier version's files.
constexpr const char* kAdopting = " adopting";
constexpr const char* kAdopted = " adopted";
constexpr const char* kReadKeyError = "Read temporary key failed. ";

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

// None for a text that is no key this version stores (a UUID): one read
// as a key would name the temporary files by whatever was stored.
std::optional<TemporaryKey> parsedText(const std::string& text) {
    TemporaryKey parsed{text, LegacyTemporaries::None};
    for (const auto& [word, legacy] : {std::pair{kAdopting, LegacyTemporaries::Adopting},
                                       std::pair{kAdopted, LegacyTemporaries::Adopted}}) {
        if (text.ends_with(word)) {
            parsed = TemporaryKey{text.substr(0, text.size() - std::string(word).size()), legacy};
            break;
        }
    }
    return isValidId(parsed.key) ? std::optional<TemporaryKey>(parsed) : std::nullopt;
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
        error = kReadKeyError + store.lastErr();
        return false;
    }
    if (text.empty()) {
        key.reset();
        return true;
    }
    const std::optional<TemporaryKey> parsed = parsedText(text);
    if (!parsed) {
        // Never the text itself: the error reaches the sender.
        error = std::string(kReadKeyError) + "The stored text is not a key.";
        return false;
    }
    key = parsed;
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
