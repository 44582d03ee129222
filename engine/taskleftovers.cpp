#include "engine/taskleftovers.h"

#include "core/store/taskdirfiledb.h"
#include "engine/downloadslots.h"
#include "engine/filedownload.h"
#include "engine/folderdownload.h"
#include "engine/freename.h"
#include "engine/mimetypes.h"
#include "engine/receiveplace.h"
#include "engine/temporarykey.h"
#include "engine/temporaryname.h"
#include "platform/beneath.h"
#include "platform/uniquefd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace {

std::string withReason(const std::string& path, int error) {
    return path + " (" + std::strerror(error) + ")";
}

// The key of the task's temporary files, and whether an earlier version may
// have left its own: also when the key cannot be read, whatever the task had.
struct TaskTemporaries {
    std::optional<TemporaryKey> key;
    bool legacy = true;
};

TaskTemporaries temporariesOf(TransferTaskDb& store, const TaskKey& key) {
    TaskTemporaries temporaries;
    std::string error;
    if (readTemporaryKey(store, key.tid, temporaries.key, error) && temporaries.key) {
        temporaries.legacy = temporaries.key->legacy != LegacyTemporaries::None;
    }
    return temporaries;
}

// The folder's downloads recorded done whose bytes may still wait for
// their names, and where an earlier version's names are looked for, every
// place of its finished entries, which stays. That version gave all entries
// of a folder one tag, so entries whose names met shared a temporary file,
// which holds the bytes of whichever wrote last: only one that a done entry
// had alone is named. A database that is not there is not made.
// False, with `error`, when the entries cannot be read.
bool addFolderLeftovers(TransferTaskDb& store, const TaskKey& key,
                        const TaskTemporaries& temporaries, const TransferFile& folder,
                        const ReceivePlace& folderPlace, LeftoverPlace& leftover,
                        std::string& error) {
    const std::string dbPath = taskDirFileDbPath(store, key.tid, folder.uid);
    std::error_code ec;
    if (dbPath.empty() || !fs::exists(dbPath, ec)) {
        return true;
    }
    TaskDirFileDb db(dbPath, StoreAccess::Snapshot);
    const std::string legacyTag = legacyTemporaryTag(key.tid, folder.uid);
    // An earlier version's temporary file of a done entry, with the number
    // of entries that had it.
    std::map<std::string, std::pair<int, UnnamedDownload>> legacyClaims;
    const bool read = db.forEachFinishedFile([&](const DirTaskEntry& entry) {
        const std::optional<ReceivePlace> place = folderEntryPlace(folderPlace, entry.subpath);
        if (!place) {
            return;
        }
        if (temporaries.key) {
            leftover.unnamed[normalPath(temporaryPath(
                *place, temporaryTag(temporaries.key->key, key.tid, folder.uid, entry.subpath)))] =
                UnnamedDownload{place->name(), place->nameLimit, std::nullopt};
        }
        if (temporaries.legacy) {
            legacyClaims.emplace(
                normalPath(temporaryPath(*place, legacyTag)),
                std::pair{0, UnnamedDownload{place->name(), place->nameLimit, entry.offset}});
            leftover.kept.insert(normalPath(place->path()));
        }
    });
    if (!read) {
        error = db.lastError();
        return false;
    }
    if (legacyClaims.empty()) {
        return true;
    }
    const bool counted = db.forEachFile([&](const DirTaskEntry& entry) {
        const std::optional<ReceivePlace> place = folderEntryPlace(folderPlace, entry.subpath);
        if (!place) {
            return;
        }
        if (const auto it = legacyClaims.find(normalPath(temporaryPath(*place, legacyTag)));
            it != legacyClaims.end()) {
            ++it->second.first;
        }
    });
    for (auto& [path, claimed] : legacyClaims) {
        if (!counted) {
            // Entries that could not be counted keep what may be theirs.
            leftover.kept.insert(path);
        } else if (claimed.first == 1) {
            leftover.unnamed[path] = std::move(claimed.second);
        }
    }
    return true;
}

// A plain file's temporary names: unfinished, its own goes, and so do
// those of an earlier version; recorded done, they are its bytes waiting
// for its name (an earlier version's only when it holds the bytes recorded).
void addPlainFileLeftovers(const TaskKey& key, const TaskTemporaries& temporaries,
                           const TransferFile& file, const ReceivePlace& place, bool done,
                           LeftoverPlace& leftover) {
    if (temporaries.key) {
        const std::string tag = temporaryTag(temporaries.key->key, key.tid, file.uid, "");
        if (done) {
            leftover.unnamed[normalPath(temporaryPath(place, tag))] =
                UnnamedDownload{place.name(), place.nameLimit, std::nullopt};
        } else {
            leftover.temporaryName = ::temporaryName(place.name(), tag, place.nameLimit);
        }
    }
    if (!temporaries.legacy) {
        return;
    }
    const std::string legacyTag = legacyTemporaryTag(key.tid, file.uid);
    if (done) {
        leftover.unnamed[normalPath(temporaryPath(place, legacyTag))] =
            UnnamedDownload{place.name(), place.nameLimit, file.st.offset};
    } else {
        leftover.legacySuffix = "." + legacyTag + kDownloadingSuffix;
    }
}

// Sweeps one folder (open at `folderFd`, at `path`), and with the whole
// tree the folders below it, never through a link.
class Sweep {
public:
    Sweep(const LeftoverPlace& place, const std::function<bool()>& stopping, LeftoverSweep& result)
        : m_place(place), m_stopping(stopping), m_result(result) {}

    void folder(int folderFd, const fs::path& path, size_t depth) {
        if (m_stopping && m_stopping()) {
            m_result.interrupted = true;
            return;
        }
        std::vector<std::string> names;
        if (m_place.unnamedOnly()) {
            // Looked up one by one: the folder may hold many of the user's files.
            for (const auto& [unnamed, download] : m_place.unnamed) {
                names.push_back(fs::path(unnamed).filename().string());
            }
        } else if (!readNames(folderFd, path, names)) {
            return;
        }
        for (const std::string& name : names) {
            const bool tagged = m_place.isTemporaryName(name) ||
                                (!m_place.unnamed.empty() &&
                                 m_place.unnamed.count(normalPath((path / name).string())) != 0);
            // A plain file's folder may hold many of the user's files: only
            // the tagged names are looked at.
            if (!tagged && !m_place.wholeTree) {
                continue;
            }
            struct stat info {};
            if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            if (S_ISREG(info.st_mode) && tagged) {
                file(folderFd, name, path / name, info);
            } else if (S_ISDIR(info.st_mode) && m_place.wholeTree && depth < kMaxFolderDepth) {
                const platform::UniqueFd below = platform::openBeneath(
                    folderFd, name, O_RDONLY | O_DIRECTORY, platform::Links::Refused);
                if (below.valid()) {
                    folder(below.get(), path / name, depth + 1);
                } else if (errno != ENOENT) {
                    m_result.stayed.push_back(withReason((path / name).string(), errno));
                }
            }
        }
    }

private:
    bool readNames(int folderFd, const fs::path& path, std::vector<std::string>& names) {
        // fdopendir takes the descriptor it is given: a copy of its own.
        const int copy = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
        if (dir == nullptr) {
            const int error = errno;
            if (copy >= 0) {
                ::close(copy);
            }
            m_result.stayed.push_back(withReason(path.string(), error));
            return false;
        }
        while (const dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
        return true;
    }

    void file(int folderFd, const std::string& name, const fs::path& path,
              const struct stat& info) {
        const std::string normal = normalPath(path.string());
        if (m_place.kept.count(normal) != 0) {
            return;
        }
        if (const auto it = m_place.unnamed.find(normal); it != m_place.unnamed.end()) {
            const UnnamedDownload& unnamed = it->second;
            // One that a download of the ended run still holds was finishing
            // as the deletion began: that download lets it go with the task.
            if (isDownloadSlotHeld(normal)) {
                return;
            }
            // Never replaces what is there; one that is not what was
            // recorded stays as it is. A download of the ended run may
            // have taken it away meanwhile.
            if ((!unnamed.size || *unnamed.size == info.st_size) &&
                !moveToFreeName(folderFd, name, unnamed.name, unnamed.nameLimit) &&
                errno != ENOENT) {
                m_result.stayed.push_back(withReason(path.string(), errno));
            }
            return;
        }
        if (::unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            m_result.stayed.push_back(withReason(path.string(), errno));
        }
    }

    const LeftoverPlace& m_place;
    const std::function<bool()>& m_stopping;
    LeftoverSweep& m_result;
};

}  // namespace

bool LeftoverPlace::unnamedOnly() const {
    return !wholeTree && temporaryName.empty() && fileTag.empty() && legacySuffix.empty();
}

bool LeftoverPlace::isTemporaryName(const std::string& name) const {
    return (!temporaryName.empty() && name == temporaryName) ||
           (!fileTag.empty() && isTemporaryNameOf(name, fileTag)) ||
           (!legacySuffix.empty() && name.ends_with(legacySuffix));
}

bool leftoverPlacesOf(const TaskKey& key, TransferTaskDb& store, LeftoverPlan& plan,
                      std::string& error) {
    std::vector<TransferFile> files;
    if (key.isFromMe) {
        return true;
    }
    if (store.files(key.tid, files) != 1) {
        error = store.lastErr();
        return false;
    }
    const TaskTemporaries temporaries = temporariesOf(store, key);
    withSaveFolder(key, [&](const std::optional<std::string>& saveFolder) {
        // Where an earlier version's names are looked for, a file of the
        // task saved at such a name (a sender chose it) stays.
        std::set<std::string> savedAt;
        std::vector<std::pair<const TransferFile*, ReceivePlace>> placed;
        for (const TransferFile& file : files) {
            std::optional<ReceivePlace> place = placeOfRecord(file, saveFolder);
            if (place) {
                savedAt.insert(normalPath(place->path()));
                placed.emplace_back(&file, std::move(*place));
            }
        }
        for (auto& [file, place] : placed) {
            const bool done = file->st.status == TransferFileStatus::kDone;
            const bool isFolder = file->mime == kDirectoryMimeType;
            // A folder is done once its entries have their names.
            if (done && isFolder) {
                continue;
            }
            LeftoverPlace leftover;
            leftover.saveFolder = place.saveFolder;
            leftover.below = place.below;
            leftover.wholeTree = isFolder;
            if (temporaries.legacy) {
                leftover.kept = savedAt;
            }
            if (isFolder) {
                if (temporaries.key) {
                    leftover.fileTag = fileTemporaryTag(temporaries.key->key, key.tid, file->uid);
                }
                if (temporaries.legacy) {
                    leftover.legacySuffix =
                        "." + legacyTemporaryTag(key.tid, file->uid) + kDownloadingSuffix;
                }
                std::string unread;
                if (!addFolderLeftovers(store, key, temporaries, *file, place, leftover, unread)) {
                    plan.unread.push_back(place.path() + " (" + unread + ")");
                    continue;
                }
            } else {
                addPlainFileLeftovers(key, temporaries, *file, place, done, leftover);
                leftover.below.pop_back();
            }
            plan.places.push_back(std::move(leftover));
        }
    });
    return true;
}

LeftoverSweep removeLeftovers(const std::vector<LeftoverPlace>& places,
                              const std::function<bool()>& stopping) {
    LeftoverSweep result;
    for (const LeftoverPlace& place : places) {
        if (result.interrupted) {
            break;
        }
        fs::path path(place.saveFolder);
        std::string relative;
        for (const std::string& component : place.below) {
            path /= component;
            relative += (relative.empty() ? "" : "/") + component;
        }
        const platform::UniqueFd saveFolder(
            ::open(place.saveFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const platform::UniqueFd folder =
            saveFolder.valid()
                ? platform::openBeneath(saveFolder.get(), relative.empty() ? "." : relative,
                                        O_RDONLY | O_DIRECTORY, platform::Links::Refused)
                : platform::UniqueFd();
        if (!folder.valid()) {
            // Gone, or not a folder a download could have written to (a file
            // or a link on the way): nothing of the task is there.
            if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP && errno != EXDEV) {
                result.stayed.push_back(withReason(path.string(), errno));
            }
            continue;
        }
        Sweep(place, stopping, result).folder(folder.get(), path, 0);
    }
    return result;
}
