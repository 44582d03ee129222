#pragma once

#include <string>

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

    // True when both texts parse and the key belongs to the certificate.
    bool isUsable() const;
    bool empty() const { return certificatePem.empty() || privateKeyPem.empty(); }
};
