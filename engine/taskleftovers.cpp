#include "engine/taskleftovers.h"

#include "core/store/taskdirfiledb.h"
#include "engine/filedownload.h"
#include "engine/folderdatabases.h"
#include "engine/folderdownload.h"
#include "engine/mimetypes.h"
#include "engine/receiveplace.h"
#include "engine/taskstore.h"
#include "platform/beneath.h"
#include "platform/uniquefd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

std::string withReason(const std::string& path, int error) {
    return path + " (" + std::strerror(error) + ")";
}

// The temporary files of the folder's entries recorded done: their bytes
// wait for their names. A database that is not there is not made.
std::set<std::string> recordedEntries(const TaskKey& key, const TransferFile& folder,
                                      const ReceivePlace& folderPlace) {
    std::set<std::string> kept;
    const std::string dbPath =
        taskDirFileDbPath(key.tid, TransferTaskDb::Direction::Receive, folder.uid);
    std::error_code ec;
    if (dbPath.empty() || !fs::exists(dbPath, ec)) {
        return kept;
    }
    folderDatabase(key, folder.uid)->forEachFinishedFile([&](const DirTaskEntry& entry) {
        const std::optional<ReceivePlace> place = folderEntryPlace(folderPlace, entry.subpath);
        if (place) {
            kept.insert(
                fs::path(temporaryPath(*place, key.tid, folder.uid)).lexically_normal().string());
        }
    });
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
            const bool tagged = name.ends_with(m_place.suffix);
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
        if (m_place.kept.count(path.lexically_normal().string()) != 0) {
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

std::vector<LeftoverPlace> leftoverPlacesOf(const TaskKey& key) {
    std::vector<LeftoverPlace> places;
    std::vector<TransferFile> files;
    if (key.isFromMe || taskStoreOf(key).files(key.tid, files) != 1) {
        return places;
    }
    withSaveFolder(key, [&](const std::optional<std::string>& saveFolder) {
        for (const TransferFile& file : files) {
            if (file.st.status == TransferFileStatus::kDone) {
                continue;
            }
            const std::optional<std::string> target = localSavePath(file.save_path);
            const std::optional<ReceivePlace> place =
                target ? receivePlace(saveFolder, *target) : std::nullopt;
            if (!place) {
                continue;
            }
            LeftoverPlace leftover;
            leftover.saveFolder = place->saveFolder;
            leftover.below = place->below;
            leftover.wholeTree = file.mime == kDirectoryMimeType;
            leftover.suffix = temporarySuffix(key.tid, file.uid);
            if (leftover.wholeTree) {
                leftover.kept = recordedEntries(key, file, *place);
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
