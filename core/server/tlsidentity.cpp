/*
 * Makes, parses and stores this device's self-signed TLS certificate and RSA key as PEM texts.
 * loadOrCreate reads the two files, keeps them when isUsable finds that both parse and match, and
 * otherwise calls generate, which builds a key and an X.509 certificate signed by that same key,
 * encodes both as PEM and writes them back with mode 0600. OpenSSL objects live in unique_ptr
 * types whose deleters call the matching free function, so each early return releases what was
 * built so far.
 */
#include "core/server/tlsidentity.h"

#include "platform/atomicfile.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// The free function is a template argument, so each pointer type stores no deleter, and unique_ptr
// never calls it on null.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// Never prompts on a terminal for a pass phrase: our keys have none.
int noPassword(char*, int, int, void*) {
    return 0;
}

// Takes the earliest error OpenSSL queued on this thread, then clears the queue so a later failure
// cannot report a stale cause; with nothing queued the text is just `what`.
std::string opensslError(const char* what) {
    std::string text = what;
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    ERR_clear_error();
    return text;
}

// BIO_get_mem_data gives the length and start of a memory BIO's contents; an empty BIO yields an
// empty string.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// Subject and issuer are both `cert`, as the certificate signs itself, so the key identifiers
// refer to its own public key, which must already be set.
bool addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

bool setRandomSerial(X509* cert) {
    unsigned char bytes[20];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return false;
    }
    // A first byte of 0xff becomes 0x7f and one of 0x00 becomes 0x01: the top bit is clear and the
    // leading byte is never zero.
    bytes[0] &= 0x7f;  // a positive number
    bytes[0] |= 0x01;  // of the full 20 bytes
    BignumPtr bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
    return bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

// The same name becomes the issuer, so the certificate is self-issued; the first entry that cannot
// be added stops the build.
bool setName(X509* cert) {
    X509_NAME* name = X509_get_subject_name(cert);
    const std::pair<const char*, const char*> attributes[] = {
        {"C", "XX"},
        {"ST", "Local"},
        {"L", "Local network"},
        {"O", "Marlquin"},
        {"OU", "Peer devices"},
        {"CN", "marlquin.local"},
        {"emailAddress", "device@marlquin.local"},
    };
    for (const auto& [field, value] : attributes) {
        if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(value), -1, -1,
                                       0) != 1) {
            return false;
        }
    }
    return X509_set_issuer_name(cert, name) == 1;
}

}  // namespace

void X509Free::operator()(X509* cert) const {
    X509_free(cert);
}

void EvpPkeyFree::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

// Parses through a read-only memory BIO over the string's own bytes; an empty or malformed text
// gives null.
X509Ptr TlsIdentity::certificate() const {
    BioPtr bio(BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, noPassword, nullptr) : nullptr);
}

EvpPkeyPtr TlsIdentity::privateKey() const {
    BioPtr bio(BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
    return EvpPkeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassword, nullptr)
                          : nullptr);
}

TlsIdentity TlsIdentity::generate(int keyBits, std::string* error) {
    EvpPkeyPtr key(EVP_RSA_gen(static_cast<unsigned int>(keyBits)));
    if (!key) {
        if (error)
            *error = opensslError("RSA key generation failed");
        return {};
    }
    X509Ptr cert(X509_new());
    // 3650 days of 86400 seconds is 315,360,000 seconds, counted from notBefore, which is set to
    // the current time.
    constexpr long kValiditySeconds = 3650L * 24 * 60 * 60;
    // The && chain stops at the first failing step. Version value 2 means v3, since versions count
    // from zero. The public key is set before the extensions because "hash" is computed from it,
    // and signing comes last so that it covers every field.
    const bool built =
        cert && X509_set_version(cert.get(), 2) == 1 && setRandomSerial(cert.get()) &&
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) != nullptr &&
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds) != nullptr &&
        X509_set_pubkey(cert.get(), key.get()) == 1 && setName(cert.get()) &&
        addExtension(cert.get(), NID_subject_key_identifier, "hash") &&
        addExtension(cert.get(), NID_authority_key_identifier, "keyid:always") &&
        addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") &&
        X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    if (!built) {
        if (error)
            *error = opensslError("certificate creation failed");
        return {};
    }
    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    // No cipher and no password: the key is written unencrypted, so privateKey() reads it without
    // a pass phrase.
    if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
        PEM_write_bio_PKCS8PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                      nullptr) != 1) {
        if (error)
            *error = opensslError("PEM encoding failed");
        return {};
    }
    return TlsIdentity{bioText(certBio.get()), bioText(keyBio.get())};
}

// Parsing absent or damaged texts queues OpenSSL errors; clearing them keeps them out of a later
// opensslError message.
bool TlsIdentity::isUsable() const {
    const X509Ptr cert = certificate();
    const EvpPkeyPtr key = privateKey();
    const bool usable = cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
    ERR_clear_error();
    return usable;
}

TlsIdentity TlsIdentity::loadOrCreate(const std::string& dir, std::string* error, int keyBits) {
    const std::string certPath = dir + "/tls_cert.pem";
    const std::string keyPath = dir + "/tls_key.pem";
    TlsIdentity stored;
    int certError = 0;
    int keyError = 0;
    platform::readWholeFile(certPath, stored.certificatePem, &certError);
    platform::readWholeFile(keyPath, stored.privateKeyPem, &keyError);
    if (stored.isUsable()) {
        return stored;
    }
    // Only a missing or damaged pair is replaced: one that exists but cannot
    // be read right now (no descriptors left, an I/O error) is kept.
    for (const int readError : {certError, keyError}) {
        // For example, a missing certificate (ENOENT) beside a present key makes a new pair that
        // overwrites both files, while a certificate read failing with EMFILE returns empty and
        // leaves both files as they are.
        if (readError != 0 && readError != ENOENT) {
            if (error)
                *error =
                    std::string("reading the TLS identity failed: ") + std::strerror(readError);
            return {};
        }
    }
    TlsIdentity made = generate(keyBits, error);
    if (made.empty()) {
        return {};
    }
    // The key first: a certificate without its key is rebuilt on next use anyway.
    std::string writeError;
    if (!platform::writeFileAtomically(keyPath, made.privateKeyPem, 0600, &writeError) ||
        !platform::writeFileAtomically(certPath, made.certificatePem, 0600, &writeError)) {
        if (error)
            *error = "storing the TLS identity failed: " + writeError;
        return {};
    }
    return made;
}
