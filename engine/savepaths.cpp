#include "engine/savepaths.h"

#include "core/util/pathutil.h"
#include "core/util/safejoin.h"
#include "core/util/visibletext.h"
#include "engine/mimetypes.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

// The fewest bytes a cut leaves in front of the extension: one character
// of any length.
constexpr size_t kMinStemBytes = 4;
// Continuation bytes of the longest UTF-8 character; a longer run of them is
// no UTF-8, and is cut where the limit falls.
constexpr size_t kMaxContinuationBytes = 3;

bool continuesCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// `cut`, moved back to the start of the character it falls into.
size_t characterBoundary(const std::string& text, size_t cut) {
    for (size_t back = 0; back < kMaxContinuationBytes && cut > 0 && cut < text.size() &&
                          continuesCharacter(text[cut]);
         ++back) {
        --cut;
    }
    return cut;
}

bool appendRelative(std::vector<std::string>& components, const std::string& relative) {
    const std::optional<std::vector<std::string>> parts = pathutil::splitRelative(relative);
    if (!parts) {
        return false;
    }
    for (const std::string& part : *parts) {
        components.push_back(savedComponent(part, kMaxFileNameBytes));
    }
    return true;
}

}  // namespace

std::string fittedName(const std::string& name, size_t limit, int n, bool isFolder) {
    const size_t dot = isFolder ? std::string::npos : name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    std::string stem = hasExtension ? name.substr(0, dot) : name;
    std::string extension = hasExtension ? name.substr(dot) : std::string();
    const std::string number = n > 0 ? " (" + std::to_string(n) + ")" : std::string();
    if (stem.size() + number.size() + extension.size() <= limit) {
        return stem + number + extension;
    }
    if (extension.size() + number.size() + kMinStemBytes > limit) {
        stem += extension;
        extension.clear();
    }
    const size_t kept = number.size() + extension.size();
    const size_t room = limit > kept ? limit - kept : 0;
    stem.resize(characterBoundary(stem, std::min(room, stem.size())));
    return stem + number + extension;
}

std::string savedComponent(const std::string& name, size_t limit) {
    return fittedName(withVisibleControls(name), limit);
}

std::string numberedPath(const std::string& path, int n, bool isFolder) {
    // Plain string work: placing a task's files calls this once per file.
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameStart) +
           fittedName(path.substr(nameStart), kMaxFileNameBytes, n, isFolder);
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
    components.push_back(
        savedComponent(pathutil::encodeFileNameWin(file.file_name), kMaxFileNameBytes));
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
