#pragma once

#include "core/client/curlhelper2.h"

#include <filesystem>
#include <functional>
#include <string>

// A request object for downloadFile, with a progress callback that may be empty.
struct DownloadContext : CURLHelper2 {
    // Percent done (0 while the size is unknown) and a text such as
    // "1M/s - 3M of 12M".
    std::function<void(int percent, const std::string& text)> progress;
};

// Downloads `url` into `target`, following up to kMaxDownloadRedirects
// redirects. Nothing is fetched when `target` exists already. The bytes go to
// `target` + ".downloading" first, which is renamed to `target` once the
// transfer succeeded and, when `expectedMd5` (hexadecimal) is not empty, its
// MD5 digest matched. An HTTP status of 400 or more is a failure. On failure
// `error` says why and the temporary file stays. True when `target` exists
// at the end.
bool downloadFile(DownloadContext& context, const std::string& url,
                  const std::filesystem::path& target, const std::string& expectedMd5,
                  std::string& error);

inline constexpr int kMaxDownloadRedirects = 10;
