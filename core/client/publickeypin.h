#pragma once

#include <openssl/types.h>

#include <string>

// The form in which a device is pinned by the key of its TLS certificate:
// "sha256//" and the base64 text of the SHA-256 digest of the certificate's
// DER-encoded public key (its SubjectPublicKeyInfo), the form libcurl
// compares with the key a peer presents. Devices make their own key pair
// once and keep it, so the key names the device.

// The pin of `certificate`'s key; empty when it cannot be encoded.
std::string publicKeyPin(const X509* certificate);
// The pin of the key of a certificate in PEM text; empty when it does not parse.
std::string publicKeyPinOfPem(const std::string& certificatePem);
