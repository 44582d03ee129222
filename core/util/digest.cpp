/*
 * Computes raw SHA-1 and SHA-256 digests of a string through OpenSSL's EVP interface and renders
 * bytes as hex text; every failed step gives an empty string instead of a digest.
 */
#include "core/util/digest.h"

std::string digestToString(EVP_MD_CTX* ctx) {
    // A non-positive size is treated as failure before any buffer is made.
    const int size = EVP_MD_CTX_get_size(ctx);
    if (size <= 0) {
        return {};
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(bytes.data()), &written) != 1) {
        return {};
    }
    // Trims to the byte count OpenSSL reports, 32 for SHA-256.
    bytes.resize(written);
    return bytes;
}

namespace {

std::string digestOf(const EVP_MD* kind, const std::string& data) {
    EvpMdCtxHolder ctx(EVP_MD_CTX_new());
    // Any failed step returns before finishing, and the holder frees the context on every path.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), kind, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) {
        return {};
    }
    return digestToString(ctx.get());
}

}  // namespace

std::string sha1Digest(const std::string& data) {
    return digestOf(EVP_sha1(), data);
}

std::string sha256Digest(const std::string& data) {
    return digestOf(EVP_sha256(), data);
}

std::string hexText(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}
