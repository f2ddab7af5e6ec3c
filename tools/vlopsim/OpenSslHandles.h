/*
 * Pairs each OpenSSL object type used here with a deleter that calls its matching free function,
 * so a std::unique_ptr releases the object on scope exit or reset. unique_ptr does not call the
 * deleter for a null pointer.
 */
#pragma once

// Owning handles for the OpenSSL objects the simulator makes.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace vlopsim::ossl {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};

using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using KeyCtx = std::unique_ptr<EVP_PKEY_CTX, KeyCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using Cert = std::unique_ptr<X509, CertFree>;

} // namespace vlopsim::ossl
