#include "engine/temporarykey.h"

#include "core/store/taskdirfiledb.h"
#include "core/store/transfertaskdb.h"
#include "engine/legacytemporaries.h"
#include "engine/mimetypes.h"
#include "engine/temporaryname.h"

#include <filesystem>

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

// Whether a run of an earlier version may have left temporary files: a
// file has come some way, or a folder has been listed.
bool hasProgress(const TaskKey& key, const std::vector<TransferFile>& files) {
    for (const TransferFile& file : files) {
        if (file.st.status != TransferFileStatus::kRunning || file.st.offset > 0) {
            return true;
        }
        std::error_code ec;
        if (file.mime == kDirectoryMimeType &&
            std::filesystem::exists(
                taskDirFileDbPath(key.tid, TransferTaskDb::Direction::Receive, file.uid), ec)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool readTemporaryKey(const std::string& tid, std::optional<TemporaryKey>& key,
                      std::string& error) {
    TransferTaskDb store(TransferTaskDb::Direction::Receive);
    std::string text;
    if (!store.readTemporaryKey(tid, text)) {
        error = store.lastErr();
        return false;
    }
    key = text.empty() ? std::nullopt : std::optional<TemporaryKey>(parsedText(text));
    return true;
}

bool prepareTemporaryKey(ReceiveRun& run, const std::vector<TransferFile>& files,
                         std::string& error) {
    std::optional<TemporaryKey> stored;
    if (!readTemporaryKey(run.key.tid, stored, error)) {
        return false;
    }
    if (!stored) {
        // Stored before any file is named with it, or the next run would
        // not find those files.
        stored = TemporaryKey{newTemporaryKey(), hasProgress(run.key, files)
                                                     ? LegacyTemporaries::Adopting
                                                     : LegacyTemporaries::None};
        if (!saveKey(run.key.tid, *stored, error)) {
            return false;
        }
    }
    run.temporaryKey = stored->key;
    if (stored->legacy == LegacyTemporaries::Adopting) {
        adoptLegacyTemporaries(run, files);
        // Not stored: the next run takes over what is left once more.
        stored->legacy = LegacyTemporaries::Adopted;
        saveKey(run.key.tid, *stored, error);
    }
    return true;
}
