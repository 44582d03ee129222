/*
 * Downloads a URL into a file by way of a temporary file, hashing the bytes with MD5 as they
 * arrive. downloadFile checks for the target under a process-wide mutex and installs a progress
 * hook. It then runs fetchOnce once per redirect hop, taking the next URL from "Location", and
 * checks the digest. Last, it renames the temporary file under the same mutex.
 */
#include "core/client/downloadfile.h"

#include "core/util/digest.h"
#include "core/util/stringutil.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

namespace {

// Serialises the existence test and the final rename of all downloads.
std::mutex& downloadMutex() {
    static std::mutex mutex;
    return mutex;
}

// The raw bytes of a hexadecimal text; none when it is not one.
std::optional<std::string> decodeHex(const std::string& text) {
    // Bytes come in digit pairs, so an odd length cannot be hex; "0a" yields one byte of value 10.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

void reportProgress(DownloadContext& context, int64_t total, int64_t received) {
    if (!context.progress) {
        return;
    }
    curl_off_t speed = 0;
    curl_easy_getinfo(context.handle(), CURLINFO_SPEED_DOWNLOAD_T, &speed);
    const std::string text =
        stringFormat("%s/s - %s of %s", formatFileSize(speed).c_str(),
                     formatFileSize(received).c_str(), formatFileSize(total).c_str());
    // With 3 of 12 bytes received this is 25; while the size is unknown (total 0) it stays 0.
    const int percent = total > 0 ? static_cast<int>(received * 100 / total) : 0;
    context.progress(percent, text);
}

// One transfer of `url` into a truncated `temp`, feeding `digest`.
bool fetchOnce(DownloadContext& context, const std::string& url, const std::string& temp,
               EVP_MD_CTX* digest, std::string& error) {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = stringFormat("create file failed. %s", std::strerror(errno));
        return false;
    }
    std::vector<std::string> noHeaders;
    // An empty body makes this a GET that never resends an earlier request's body.
    context.setPost(url, "", noHeaders);
    if (context.handle() != nullptr) {
        // Makes a status of 400 or more fail the transfer; it is turned off again below so later
        // requests on this context see such statuses as answers.
        curl_easy_setopt(context.handle(), CURLOPT_FAILONERROR, 1L);
    }
    // Restarted on every hop, so the body of a redirect answer never counts towards the digest.
    if (EVP_DigestInit_ex(digest, EVP_md5(), nullptr) != 1) {
        error = "md5 init failed.";
        return false;
    }
    const bool ok = context.perform([&](std::string_view block) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        if (!out) {
            error = std::strerror(errno);
            return false;
        }
        EVP_DigestUpdate(digest, block.data(), block.size());
        return true;
    });
    out.close();
    if (context.handle() != nullptr) {
        curl_easy_setopt(context.handle(), CURLOPT_FAILONERROR, 0L);
    }
    return ok;
}

}  // namespace

bool downloadFile(DownloadContext& context, const std::string& url,
                  const std::filesystem::path& target, const std::string& expectedMd5,
                  std::string& error) {
    {
        std::lock_guard lock(downloadMutex());
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::status(target, ec))) {
            return true;
        }
    }
    const std::string temp = target.string() + ".downloading";
    context.setProgressHook(
        [&context](int64_t total, int64_t received) { reportProgress(context, total, received); });
    EvpMdCtxHolder digest(EVP_MD_CTX_new());
    std::string current = url;
    bool ok = false;
    for (int redirects = 0;; ++redirects) {
        // A digest context that could not be made fails with an empty error, which libcurl's text
        // fills below.
        ok = digest && fetchOnce(context, current, temp, digest.get(), error);
        const int32_t status = context.status();
        if (!ok || status < 300 || status >= 400) {
            break;
        }
        // With kMaxDownloadRedirects at 10, ten hops are followed and the eleventh 3xx answer
        // fails.
        if (redirects == kMaxDownloadRedirects) {
            error = "too many redirects.";
            ok = false;
            break;
        }
        const auto location = context.responseHeaders().find("Location");
        current = location != context.responseHeaders().end() ? location->second : "";
    }
    // The hook captures the context by reference, so it is removed before returning.
    context.setProgressHook(nullptr);
    if (!ok) {
        // An error set by the writer or by the file setup takes precedence over libcurl's text.
        if (error.empty()) {
            error = context.error();
        }
        return false;
    }
    const std::string actual = digestToString(digest.get());
    // Compared as raw bytes; hex that does not decode never matches.
    if (!expectedMd5.empty() && decodeHex(expectedMd5) != actual) {
        error = "invalid md5sum.";
        return false;
    }
    std::lock_guard lock(downloadMutex());
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        error = stringFormat("rename file failed. %s", temp.c_str());
        return false;
    }
    return true;
}
