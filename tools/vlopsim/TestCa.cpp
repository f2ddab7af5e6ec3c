/*
 * Builds a throwaway two-certificate chain with OpenSSL and writes it out as PEM. The CA comes
 * first, because the server certificate takes its issuer name, key identifier and signature from
 * it; newCert makes both, a null issuer meaning self-signed. The CA's private key is never
 * written, so nothing more can be signed by this CA after makeTestCa returns.
 */
#include "tools/vlopsim/TestCa.h"

#include "tools/vlopsim/OpenSslHandles.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace vlopsim {

namespace {

using ossl::Cert;
using ossl::Key;

struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("Test CA: ") + what);
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation failed");
    return key;
}

void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Values such as "hash" and "keyid" are computed from the certificates named here, so the
    // subject's public key must already be set.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension failed");
    // The certificate stores its own copy, so the extension is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert newCert(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey)
{
    Cert cert(X509_new());
    check(cert != nullptr, "certificate allocation failed");
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour back keeps the certificate valid for a client whose clock runs a little
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    // A self-signed certificate is its own issuer, which is why its subject name is set before
    // this point.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (!issuer) {
        addExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExt(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExt(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients match the host against these entries, and an address needs an IP entry, not a
        // DNS one.
        addExt(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
        addExt(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExt(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // Comes last, since the signature covers everything set above. X509_sign returns the
    // signature's size, not 1, on success.
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing failed");
    return cert;
}

std::unique_ptr<FILE, FileClose> openOut(const boost::filesystem::path& path)
{
    std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    check(file != nullptr, "cannot write a PEM file");
    return file;
}

} // namespace

TlsFiles makeTestCa(const boost::filesystem::path& dir)
{
    boost::filesystem::create_directories(dir);
    Key caKey = newKey();
    Cert ca = newCert(caKey.get(), "vlopsim test CA", 1, nullptr, caKey.get());
    Key serverKey = newKey();
    Cert server = newCert(serverKey.get(), "127.0.0.1", 2, ca.get(), caKey.get());

    TlsFiles files{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    // The temporary file handle closes at the end of this statement, so the PEM is flushed before
    // the next one is written.
    check(PEM_write_X509(openOut(files.caCert).get(), ca.get()) == 1, "CA not written");
    check(PEM_write_X509(openOut(files.serverCert).get(), server.get()) == 1, "certificate not written");
    check(PEM_write_PrivateKey(openOut(files.serverKey).get(), serverKey.get(), nullptr, nullptr, 0, nullptr,
                               nullptr) == 1,
          "key not written");
    return files;
}

} // namespace vlopsim
