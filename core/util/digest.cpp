#include "core/util/digest.h"

std::string digestToString(EVP_MD_CTX* ctx) {
    const int size = EVP_MD_CTX_get_size(ctx);
    if (size <= 0) {
        return {};
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(bytes.data()), &written) != 1) {
        return {};
    }
    bytes.resize(written);
    return bytes;
}

std::string sha1Digest(const std::string& data) {
    EvpMdCtxHolder ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) {
        return {};
    }
    return digestToString(ctx.get());
}
