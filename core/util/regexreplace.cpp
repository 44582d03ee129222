/*
 * Rebuilds a string from the text between the matches of a regex and the callback's text for each
 * match.
 */
#include "core/util/regexreplace.h"

std::string regexReplaceWithCallback(
    const std::string& input, const std::regex& regex,
    const std::function<std::string(const std::smatch&)>& callback) {
    std::string out;
    size_t previousEnd = 0;
    for (auto it = std::sregex_iterator(input.begin(), input.end(), regex);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        const auto start = static_cast<size_t>(match.position(0));
        // previousEnd marks where the last match ended; the unmatched text from there up to this
        // match is copied first.
        if (start > previousEnd) {
            out.append(input, previousEnd, start - previousEnd);
        }
        out += callback(match);
        previousEnd = start + static_cast<size_t>(match.length(0));
    }
    if (previousEnd < input.size()) {
        out.append(input, previousEnd, std::string::npos);
    }
    return out;
}
