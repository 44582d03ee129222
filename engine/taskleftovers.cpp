#include "engine/taskleftovers.h"

#include "core/store/taskdirfiledb.h"
#include "engine/filedownload.h"
#include "engine/folderdownload.h"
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

// What stays of the folder: the temporary files of its entries recorded
// done, whose bytes wait for their names, and where an earlier version's
// names are looked for, every place of its finished entries. That version
// gave all entries of a folder one tag, so entries whose names met shared a
// temporary file, which holds the bytes of whichever wrote last: it stays
// only where a done entry had it alone. A database that is not there is not
// made.
std::set<std::string> keptOfFolder(TransferTaskDb& store, const TaskKey& key,
                                   const TaskTemporaries& temporaries, const TransferFile& folder,
                                   const ReceivePlace& folderPlace) {
    std::set<std::string> kept;
    const std::string dbPath = taskDirFileDbPath(store, key.tid, folder.uid);
    std::error_code ec;
    if (dbPath.empty() || !fs::exists(dbPath, ec)) {
        return kept;
    }
    TaskDirFileDb db(dbPath);
    const std::string legacyTag = legacyTemporaryTag(key.tid, folder.uid);
    // An earlier version's temporary file of a done entry, with the number
    // of entries that had it.
    std::map<std::string, int> legacyClaims;
    db.forEachFinishedFile([&](const DirTaskEntry& entry) {
        const std::optional<ReceivePlace> place = folderEntryPlace(folderPlace, entry.subpath);
        if (!place) {
            return;
        }
        if (temporaries.key) {
            kept.insert(normalPath(temporaryPath(
                *place, temporaryTag(temporaries.key->key, key.tid, folder.uid, entry.subpath))));
        }
        if (temporaries.legacy) {
            legacyClaims.emplace(normalPath(temporaryPath(*place, legacyTag)), 0);
            kept.insert(normalPath(place->path()));
        }
    });
    if (legacyClaims.empty()) {
        return kept;
    }
    const bool counted = db.forEachFile([&](const DirTaskEntry& entry) {
        const std::optional<ReceivePlace> place = folderEntryPlace(folderPlace, entry.subpath);
        if (!place) {
            return;
        }
        if (const auto it = legacyClaims.find(normalPath(temporaryPath(*place, legacyTag)));
            it != legacyClaims.end()) {
            ++it->second;
        }
    });
    for (const auto& [path, claims] : legacyClaims) {
        // Entries that could not be counted keep what may be theirs.
        if (claims == 1 || !counted) {
            kept.insert(path);
        }
    }
    return kept;
}

// Sweeps one folder (open at `folderFd`, at `path`), and with the whole
// tree the folders below it, never through a link.
class Sweep {
public:
    Sweep(const LeftoverPlace& place, std::vector<std::string>& stayed)
        : m_place(place), m_stayed(stayed) {}

    void folder(int folderFd, const fs::path& path, size_t depth) {
        std::vector<std::string> names;
        if (!readNames(folderFd, path, names)) {
            return;
        }
        for (const std::string& name : names) {
            const bool tagged = m_place.isTemporaryName(name);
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
                file(folderFd, name, path / name);
            } else if (S_ISDIR(info.st_mode) && m_place.wholeTree && depth < kMaxFolderDepth) {
                const platform::UniqueFd below = platform::openBeneath(
                    folderFd, name, O_RDONLY | O_DIRECTORY, platform::Links::Refused);
                if (below.valid()) {
                    folder(below.get(), path / name, depth + 1);
                } else if (errno != ENOENT) {
                    m_stayed.push_back(withReason((path / name).string(), errno));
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
            m_stayed.push_back(withReason(path.string(), error));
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

    void file(int folderFd, const std::string& name, const fs::path& path) {
        if (m_place.kept.count(normalPath(path.string())) != 0) {
            return;
        }
        if (::unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            m_stayed.push_back(withReason(path.string(), errno));
        }
    }

    const LeftoverPlace& m_place;
    std::vector<std::string>& m_stayed;
};

}  // namespace

bool LeftoverPlace::isTemporaryName(const std::string& name) const {
    return (!temporaryName.empty() && name == temporaryName) ||
           (!fileTag.empty() && isTemporaryNameOf(name, fileTag)) ||
           (!legacySuffix.empty() && name.ends_with(legacySuffix));
}

std::vector<LeftoverPlace> leftoverPlacesOf(const TaskKey& key, TransferTaskDb& store) {
    std::vector<LeftoverPlace> places;
    std::vector<TransferFile> files;
    if (key.isFromMe || store.files(key.tid, files) != 1) {
        return places;
    }
    const TaskTemporaries temporaries = temporariesOf(store, key);
    withSaveFolder(key, [&](const std::optional<std::string>& saveFolder) {
        // Where an earlier version's names are looked for, a file of the
        // task saved at such a name (a sender chose it) stays.
        std::set<std::string> savedAt;
        std::vector<std::pair<const TransferFile*, ReceivePlace>> unfinished;
        for (const TransferFile& file : files) {
            std::optional<ReceivePlace> place = placeOfRecord(file, saveFolder);
            if (!place) {
                continue;
            }
            savedAt.insert(normalPath(place->path()));
            if (file.st.status != TransferFileStatus::kDone) {
                unfinished.emplace_back(&file, std::move(*place));
            }
        }
        for (auto& [file, place] : unfinished) {
            LeftoverPlace leftover;
            leftover.saveFolder = place.saveFolder;
            leftover.below = place.below;
            leftover.wholeTree = file->mime == kDirectoryMimeType;
            if (temporaries.key && leftover.wholeTree) {
                leftover.fileTag = fileTemporaryTag(temporaries.key->key, key.tid, file->uid);
            } else if (temporaries.key) {
                leftover.temporaryName = ::temporaryName(
                    place.name(), temporaryTag(temporaries.key->key, key.tid, file->uid, ""),
                    place.nameLimit);
            }
            if (temporaries.legacy) {
                leftover.legacySuffix =
                    "." + legacyTemporaryTag(key.tid, file->uid) + kDownloadingSuffix;
                leftover.kept = savedAt;
            }
            if (leftover.wholeTree) {
                leftover.kept.merge(keptOfFolder(store, key, temporaries, *file, place));
            } else {
                leftover.below.pop_back();
            }
            places.push_back(std::move(leftover));
        }
    });
    return places;
}

std::vector<std::string> removeLeftovers(const std::vector<LeftoverPlace>& places) {
    std::vector<std::string> stayed;
    for (const LeftoverPlace& place : places) {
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
                stayed.push_back(withReason(path.string(), errno));
            }
            continue;
        }
        Sweep(place, stayed).folder(folder.get(), path, 0);
    }
    return stayed;
}
