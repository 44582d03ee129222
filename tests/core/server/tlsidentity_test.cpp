#include "core/server/tlsidentity.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>
#include <filesystem>

namespace {

// Small keys keep the tests quick; the device itself uses kDeviceKeyBits.
constexpr int kTestBits = 2048;

X509Ptr parse(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return X509Ptr(cert);
}

TEST(TlsIdentity, GeneratedPairHasTheDeviceCertificateForm) {
    std::string error;
    const TlsIdentity id = TlsIdentity::generate(kTestBits, &error);
    ASSERT_FALSE(id.empty()) << error;
    EXPECT_TRUE(id.isUsable());
    EXPECT_EQ(id.privateKeyPem.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u) << "PKCS#8";

    const auto cert = parse(id.certificatePem);
    ASSERT_TRUE(cert);
    EXPECT_EQ(X509_get_version(cert.get()), 2);  // v3
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())),
              0);
    EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(cert.get())), 7);
    EXPECT_EQ(ASN1_STRING_length(X509_get_serialNumber(cert.get())), 20);
    EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_sha256WithRSAEncryption);
    EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(cert.get())), kTestBits);
    int days = 0;
    int seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()),
                             X509_get0_notAfter(cert.get())),
              1);
    EXPECT_EQ(days, 3650);
    int critical = -1;
    auto* constraints = static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(cert.get(), NID_basic_constraints, &critical, nullptr));
    ASSERT_NE(constraints, nullptr);
    EXPECT_TRUE(constraints->ca);
    EXPECT_EQ(critical, 1);
    BASIC_CONSTRAINTS_free(constraints);
    EXPECT_NE(X509_get0_subject_key_id(cert.get()), nullptr);
    EXPECT_NE(X509_get0_authority_key_id(cert.get()), nullptr);
}

TEST(TlsIdentity, LoadOrCreateStoresPrivatelyAndReusesThePair) {
    TempDir dir;
    std::string error;
    const TlsIdentity first = TlsIdentity::loadOrCreate(dir.str(), &error, kTestBits);
    ASSERT_FALSE(first.empty()) << error;
    for (const char* name : {"tls_cert.pem", "tls_key.pem"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    const TlsIdentity second = TlsIdentity::loadOrCreate(dir.str(), &error, kTestBits);
    EXPECT_EQ(second.certificatePem, first.certificatePem);
    EXPECT_EQ(second.privateKeyPem, first.privateKeyPem);
}

TEST(TlsIdentity, DamagedOrMismatchedFilesAreReplaced) {
    TempDir dir;
    const TlsIdentity other = TlsIdentity::generate(kTestBits);
    const TlsIdentity first = TlsIdentity::loadOrCreate(dir.str(), nullptr, kTestBits);
    ASSERT_FALSE(first.empty());

    struct Case {
        const char* file;
        std::string content;
    };
    const Case cases[] = {
        {"tls_key.pem", "garbage"}, {"tls_cert.pem", ""}, {"tls_key.pem", other.privateKeyPem}};
    for (const Case& c : cases) {
        writeTextFile(dir.file(c.file), c.content);
        const TlsIdentity again = TlsIdentity::loadOrCreate(dir.str(), nullptr, kTestBits);
        EXPECT_TRUE(again.isUsable()) << c.file;
        EXPECT_EQ(readTextFile(dir.file("tls_key.pem")), again.privateKeyPem);
        EXPECT_EQ(readTextFile(dir.file("tls_cert.pem")), again.certificatePem);
    }
}

TEST(TlsIdentity, AnExistingPairThatCannotBeReadIsNotReplaced) {
    TempDir dir;
    ASSERT_FALSE(TlsIdentity::loadOrCreate(dir.str(), nullptr, kTestBits).empty());
    const std::string key = readTextFile(dir.file("tls_key.pem"));
    // A folder in place of the certificate: there, but reading it fails.
    std::filesystem::rename(dir.file("tls_cert.pem"), dir.file("cert.away"));
    std::filesystem::create_directory(dir.file("tls_cert.pem"));
    std::string error;
    EXPECT_TRUE(TlsIdentity::loadOrCreate(dir.str(), &error, kTestBits).empty());
    EXPECT_NE(error.find("reading the TLS identity failed"), std::string::npos) << error;
    EXPECT_EQ(readTextFile(dir.file("tls_key.pem")), key) << "the key is kept";
}

TEST(TlsIdentity, UnwritableFolderGivesAnErrorAndNoIdentity) {
    std::string error;
    const TlsIdentity id =
        TlsIdentity::loadOrCreate("/nonexistent/marlquin/folder", &error, kTestBits);
    EXPECT_TRUE(id.empty());
    EXPECT_NE(error.find("storing the TLS identity failed"), std::string::npos) << error;
}

TEST(TlsIdentity, IsUsableRejectsEmptyAndForeignPairs) {
    const TlsIdentity a = TlsIdentity::generate(kTestBits);
    const TlsIdentity b = TlsIdentity::generate(kTestBits);
    EXPECT_FALSE(TlsIdentity{}.isUsable());
    EXPECT_FALSE((TlsIdentity{a.certificatePem, b.privateKeyPem}.isUsable()));
    EXPECT_TRUE((TlsIdentity{b.certificatePem, b.privateKeyPem}.isUsable()));
}

}  // namespace
