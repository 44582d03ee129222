#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>

struct EvpMdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
// Owns a digest context; the caller initialises and feeds it.
using EvpMdCtxHolder = std::unique_ptr<EVP_MD_CTX, EvpMdCtxDeleter>;

// Finishes the digest into its raw bytes (20 for SHA-1); "" when it fails.
std::string digestToString(EVP_MD_CTX* ctx);

// The raw SHA-1 and SHA-256 digests of `data`.
std::string sha1Digest(const std::string& data);
std::string sha256Digest(const std::string& data);

// Bytes as lower-case hexadecimal text, two digits each.
std::string hexText(const std::string& bytes);
