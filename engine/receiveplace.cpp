#include "engine/receiveplace.h"

#include "core/util/safejoin.h"
#include "platform/beneath.h"

#include <fcntl.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string joined(const std::string& folder, const std::vector<std::string>& components,
                   size_t count) {
    fs::path path(folder);
    for (size_t i = 0; i < count; ++i) {
        path /= components[i];
    }
    return path.string();
}

}  // namespace

std::string ReceivePlace::folderPath() const {
    return joined(saveFolder, below, below.size() - 1);
}

std::string ReceivePlace::path() const {
    return joined(saveFolder, below, below.size());
}

std::optional<ReceivePlace> receivePlace(const std::optional<std::string>& saveFolder,
                                         const std::string& target) {
    const fs::path file = fs::path(target).lexically_normal();
    if (!file.is_absolute() || !file.has_filename()) {
        return std::nullopt;
    }
    const fs::path base =
        saveFolder ? fs::path(*saveFolder).lexically_normal() : file.parent_path();
    if (!base.is_absolute() || !pathutil::isInside(base.string(), file.string())) {
        return std::nullopt;
    }
    ReceivePlace place;
    place.saveFolder = base.string();
    for (const fs::path& component : file.lexically_relative(base)) {
        if (!pathutil::isPlainName(component.string())) {
            return std::nullopt;
        }
        place.below.push_back(component.string());
    }
    if (place.below.empty()) {
        return std::nullopt;
    }
    return place;
}

std::optional<ReceivePlace> folderEntryPlace(const std::optional<std::string>& saveFolder,
                                             const std::string& folderTarget,
                                             const std::string& subpath) {
    std::optional<ReceivePlace> place = receivePlace(saveFolder, folderTarget);
    const std::optional<std::vector<std::string>> components = pathutil::splitRelative(subpath);
    if (!place || !components) {
        return std::nullopt;
    }
    place->below.insert(place->below.end(), components->begin(), components->end());
    return place;
}

platform::UniqueFd makeFoldersOf(const ReceivePlace& place, Upto upto) {
    // A save folder that went away is made again, as the user chose it.
    std::error_code ignored;
    fs::create_directories(place.saveFolder, ignored);
    const platform::UniqueFd saveFolder(
        ::open(place.saveFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!saveFolder.valid()) {
        return platform::UniqueFd();
    }
    std::vector<std::string> folders = place.below;
    if (upto == Upto::Folder) {
        folders.pop_back();
    }
    return platform::makeFoldersBeneath(saveFolder.get(), folders);
}
