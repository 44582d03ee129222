/*
 * Turns a certificate into the pin text of its public key: the key is DER-encoded, hashed with
 * SHA-256 and base64-encoded behind "sha256//". The PEM variant parses the text first and then
 * takes the same path.
 */
#include "core/client/publickeypin.h"

#include "core/util/digest.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

std::string publicKeyPin(const X509* certificate) {
    const X509_PUBKEY* key = certificate != nullptr ? X509_get_X509_PUBKEY(certificate) : nullptr;
    unsigned char* der = nullptr;
    // A null certificate, a missing key or a failed encoding all end in an empty pin, never in a
    // pin of nothing.
    const int length = key != nullptr ? i2d_X509_PUBKEY(key, &der) : -1;
    if (length <= 0) {
        return {};
    }
    const std::string digest =
        sha256Digest(std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(length)));
    // Freed before encoding, since the digest already holds its own copy of the bytes.
    OPENSSL_free(der);
    // Base64 of 32 bytes: 44 characters and the closing NUL.
    unsigned char text[64] = {};
    EVP_EncodeBlock(text, reinterpret_cast<const unsigned char*>(digest.data()),
                    static_cast<int>(digest.size()));
    return std::string("sha256//") + reinterpret_cast<const char*>(text);
}

std::string publicKeyPinOfPem(const std::string& certificatePem) {
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())), BIO_free);
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
    return publicKeyPin(certificate.get());
}
