#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

struct X509Free {
    void operator()(X509* cert) const;
};
struct EvpPkeyFree {
    void operator()(EVP_PKEY* key) const;
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;

// This device's TLS certificate and private key as PEM texts. Each device
// makes its own self-signed pair on first use and keeps it in its data
// directory (mode 0600); peers never verify certificates, so any pair works.
struct TlsIdentity {
    std::string certificatePem;
    std::string privateKeyPem;  // unencrypted PKCS#8

    static constexpr int kDeviceKeyBits = 4096;

    // The pair stored in `dir` ("tls_cert.pem", "tls_key.pem"), made and stored
    // there when either file is missing or does not parse. On failure returns
    // an empty identity and sets `error`.
    static TlsIdentity loadOrCreate(const std::string& dir, std::string* error = nullptr,
                                    int keyBits = kDeviceKeyBits);

    // A new self-signed certificate (X.509 v3, SHA-256, 3650 days, CA:TRUE)
    // over a new RSA key of `keyBits` bits.
    static TlsIdentity generate(int keyBits, std::string* error = nullptr);

    // The parsed texts, for a TLS context; null when a text does not parse.
    // Parsing never asks for a pass phrase, so it can never prompt on a terminal.
    X509Ptr certificate() const;
    EvpPkeyPtr privateKey() const;

    // True when both texts parse and the key belongs to the certificate.
    bool isUsable() const;
    bool empty() const { return certificatePem.empty() || privateKeyPem.empty(); }
};
