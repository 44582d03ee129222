#include "engine/savepaths.h"

#include "core/util/pathutil.h"
#include "core/util/safejoin.h"
#include "engine/mimetypes.h"

#include <map>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

bool appendRelative(std::vector<std::string>& components, const std::string& relative) {
    const std::optional<std::vector<std::string>> parts = pathutil::splitRelative(relative);
    if (!parts) {
        return false;
    }
    components.insert(components.end(), parts->begin(), parts->end());
    return true;
}

}  // namespace

std::string numberedPath(const std::string& path, int n, bool isFolder) {
    // Plain string work: placing a task's files calls this once per file.
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = isFolder ? std::string::npos : path.rfind('.');
    const std::string suffix = " (" + std::to_string(n) + ")";
    std::string numbered = path;
    if (dot == std::string::npos || dot <= nameStart) {
        numbered += suffix;
    } else {
        numbered.insert(dot, suffix);
    }
    return numbered;
}

std::optional<std::string> savePathBelow(const TransferFile& file, const std::string& saveRoot,
                                         const std::string& subPath) {
    if (file.file_name.empty() || file.file_name == "." || file.file_name == "..") {
        return std::nullopt;
    }
    std::vector<std::string> components;
    if (!appendRelative(components, subPath) || !appendRelative(components, file.root)) {
        return std::nullopt;
    }
    components.push_back(pathutil::encodeFileNameWin(file.file_name));
    return pathutil::joinInside(saveRoot, components);
}

void makeSavePathsUnique(std::vector<TransferFile>& files) {
    std::unordered_set<std::string> wanted;
    for (const TransferFile& file : files) {
        if (!file.save_path.empty()) {
            wanted.insert(file.save_path);
        }
    }
    std::unordered_set<std::string> given;
    // Per wanted path (and kind), the next number to try: n files wanting one
    // path each start where the one before them stopped, so placing them is
    // linear in n, not quadratic.
    std::map<std::pair<std::string, bool>, int> nextNumber;
    for (TransferFile& file : files) {
        if (file.save_path.empty()) {
            continue;
        }
        if (given.count(file.save_path) != 0) {
            const bool isFolder = file.mime == kDirectoryMimeType;
            int& n = nextNumber[{file.save_path, isFolder}];
            std::string candidate;
            do {
                candidate = numberedPath(file.save_path, ++n, isFolder);
            } while (given.count(candidate) != 0 || wanted.count(candidate) != 0);
            file.save_path = std::move(candidate);
        }
        given.insert(file.save_path);
    }
}
