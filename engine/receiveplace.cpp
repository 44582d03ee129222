/*
 * Turns a target path into a ReceivePlace: the save folder plus the fitted components below it. It
 * also makes or opens the folders of such a place. receivePlace checks the target against the save
 * folder. folderEntryPlace appends a folder entry's subpath to a folder's place. The two open
 * functions open only the save folder by its path and give the components below it to the helpers
 * of beneath.h.
 */
#include "engine/receiveplace.h"

#include "core/util/safejoin.h"
#include "platform/beneath.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The folder joined with the first `count` components; for example, count 2 over {a, b, c} gives
// folder/a/b.
std::string joined(const std::string& folder, const std::vector<std::string>& components,
                   size_t count) {
    fs::path path(folder);
    for (size_t i = 0; i < count; ++i) {
        path /= components[i];
    }
    return path.string();
}

// The file-name limit of the file system that holds `folder`, asked of the
// nearest folder on its way that exists (a save folder that went away is
// made again); never more than kMaxFileNameBytes.
size_t fileNameLimit(const fs::path& folder) {
    // Climbs one level per pass. For /save/gone/new, pathconf fails on the two missing folders and
    // answers for /save. The root is its own parent, so the loop ends there.
    for (fs::path at = folder;; at = at.parent_path()) {
        const long limit = ::pathconf(at.c_str(), _PC_NAME_MAX);
        if (limit > 0) {
            return std::min(static_cast<size_t>(limit), kMaxFileNameBytes);
        }
        if (at == at.parent_path()) {
            return kMaxFileNameBytes;
        }
    }
}

}  // namespace

std::string ReceivePlace::folderPath() const {
    // Every component but the last, the file's name; `below` is never empty in a place from
    // receivePlace.
    return joined(saveFolder, below, below.size() - 1);
}

std::string ReceivePlace::path() const {
    return joined(saveFolder, below, below.size());
}

std::optional<ReceivePlace> receivePlace(const std::optional<std::string>& saveFolder,
                                         const std::string& target) {
    // Normalised first, so a ".." in the target is folded away before the inside check and the
    // component walk.
    const fs::path file = fs::path(target).lexically_normal();
    if (!file.is_absolute() || !file.has_filename()) {
        return std::nullopt;
    }
    // Without a save folder, the base is the target's own folder, so `below` holds just the name.
    const fs::path base =
        saveFolder ? fs::path(*saveFolder).lexically_normal() : file.parent_path();
    if (!base.is_absolute() || !pathutil::isInside(base.string(), file.string())) {
        return std::nullopt;
    }
    ReceivePlace place;
    place.saveFolder = base.string();
    place.nameLimit = fileNameLimit(base);
    // Each component must be a plain name and is fitted to the limit, so a too-long name is cut,
    // not refused.
    for (const fs::path& component : file.lexically_relative(base)) {
        if (!pathutil::isPlainName(component.string())) {
            return std::nullopt;
        }
        place.below.push_back(savedComponent(component.string(), place.nameLimit));
    }
    if (place.below.empty()) {
        return std::nullopt;
    }
    return place;
}

std::optional<ReceivePlace> folderEntryPlace(const std::optional<std::string>& saveFolder,
                                             const std::string& folderTarget,
                                             const std::string& subpath) {
    const std::optional<ReceivePlace> folder = receivePlace(saveFolder, folderTarget);
    return folder ? folderEntryPlace(*folder, subpath) : std::nullopt;
}

std::optional<ReceivePlace> folderEntryPlace(const ReceivePlace& folder,
                                             const std::string& subpath) {
    const std::optional<std::vector<std::string>> components = pathutil::splitRelative(subpath);
    if (!components) {
        return std::nullopt;
    }
    ReceivePlace place = folder;
    for (const std::string& component : *components) {
        place.below.push_back(savedComponent(component, place.nameLimit));
    }
    return place;
}

platform::UniqueFd makeFoldersOf(const ReceivePlace& place, Upto upto) {
    // A save folder that went away is made again, as the user chose it.
    std::error_code ignored;
    // The error is dropped; a failure shows when the open below finds no folder.
    fs::create_directories(place.saveFolder, ignored);
    const platform::UniqueFd saveFolder(
        ::open(place.saveFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!saveFolder.valid()) {
        return platform::UniqueFd();
    }
    std::vector<std::string> folders = place.below;
    // Folder leaves out the place's own name; Place makes that too, as a folder.
    if (upto == Upto::Folder) {
        folders.pop_back();
    }
    return platform::makeFoldersBeneath(saveFolder.get(), folders);
}

platform::UniqueFd openFolderOf(const ReceivePlace& place) {
    const platform::UniqueFd saveFolder(
        ::open(place.saveFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!saveFolder.valid()) {
        return platform::UniqueFd();
    }
    // Walked one folder at a time: the path below the save folder may be
    // longer than the system takes in one call.
    std::string relative;
    // For example, {a, b, f} gives "a/b"; a file right below the save folder gives "." below.
    for (size_t i = 0; i + 1 < place.below.size(); ++i) {
        relative += (relative.empty() ? "" : "/") + place.below[i];
    }
    return platform::openWalkingWithoutLinks(saveFolder.get(), relative.empty() ? "." : relative,
                                             O_PATH | O_DIRECTORY);
}

std::string normalPath(const std::string& path) {
    return fs::path(path).lexically_normal().string();
}
