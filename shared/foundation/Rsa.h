#pragma once

#include "shared/foundation/MemBuffer.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

struct evp_pkey_st;
struct evp_pkey_ctx_st;

namespace Encrypt {

// RSA with a PEM key, PKCS #1 v1.5 padding and no message digest. Before and after
// each operation the calling thread's OpenSSL error queue is drained into the log;
// log lines never carry key material.
//
// One thread at a time per object (each operation replaces the object's context).
class Rsa {
public:
    class Exc : public std::runtime_error {
    public:
        explicit Exc(const std::string& message) : std::runtime_error(message) {}
    };

    // Loads a PEM private key (unencrypted: no pass phrase is ever supplied) or a PEM
    // public key in SubjectPublicKeyInfo form. Throws Exc "RSA failure: invalid key".
    Rsa(const std::string& key, bool isPrivate) : Rsa(key.data(), key.size(), isPrivate) {}
    Rsa(const char* key, std::size_t count, bool isPrivate);
    ~Rsa();
    Rsa(const Rsa&) = delete;
    Rsa& operator=(const Rsa&) = delete;

    // Ciphertext of exactly the modulus length; data may be at most modulus - 11 bytes.
    MemBuffer<1> encrypt(const std::string& data) { return encrypt(data.data(), data.size()); }
    MemBuffer<1> encrypt(const void* data, std::size_t count);

    MemBuffer<1> decrypt(const void* cipher, std::size_t count);
    // The whole decrypted plaintext as a string.
    std::string decryptToStr(const void* cipher, std::size_t count);

    // Signs the given bytes themselves (callers pass a digest or other short data, at
    // most modulus - 11 bytes); the signature has the modulus length.
    MemBuffer<1> sign(const std::string& data) { return sign(data.data(), data.size()); }
    MemBuffer<1> sign(const void* data, std::size_t count);

    // True when `signature` signs exactly these bytes; false when it does not; throws
    // when OpenSSL cannot tell.
    bool verify(const void* signature, std::size_t sigCount, const std::string& data)
    {
        return verify(signature, sigCount, data.data(), data.size());
    }
    bool verify(const void* signature, std::size_t sigCount, const void* data, std::size_t count);

private:
    struct KeyFree {
        void operator()(evp_pkey_st* key) const;
    };
    struct ContextFree {
        void operator()(evp_pkey_ctx_st* context) const;
    };
    struct Operation;

    MemBuffer<1> run(const Operation& op, const void* data, std::size_t count);
    void newContext();

    bool isPrivate_;
    std::unique_ptr<evp_pkey_st, KeyFree> key_;
    std::unique_ptr<evp_pkey_ctx_st, ContextFree> context_;
};

} // namespace Encrypt
