#pragma once

#include <functional>
#include <regex>
#include <string>

// `input` with every match of `regex` replaced by what `callback` returns for it.
std::string regexReplaceWithCallback(
    const std::string& input, const std::regex& regex,
    const std::function<std::string(const std::smatch&)>& callback);
