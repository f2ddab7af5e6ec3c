/*
 * Makes RSA key pairs as PEM text, decrypts base64 tokens with the private half and turns bytes
 * into hexadecimal digests. Keys pass between calls only as strings: makeNodeKey writes them and
 * decryptToken parses its key again on each call, so nothing is cached here. A failed OpenSSL call
 * surfaces as std::runtime_error.
 */
#include "tools/vlopsim/NodeKey.h"

#include "tools/vlopsim/OpenSslHandles.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace vlopsim {

namespace {

using ossl::Bio;
using ossl::Key;
using ossl::KeyCtx;

// The pointer leads into the BIO's own buffer, so the text must be copied out while the BIO still
// exists.
std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string decodeBase64(const std::string& text)
{
    std::string clean;
    for (char c : text)
        if (c != '\n' && c != '\r')
            clean += c;
    if (clean.empty() || clean.size() % 4 != 0)
        throw std::runtime_error("token is not base64");
    std::vector<unsigned char> out(clean.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                  static_cast<int>(clean.size()));
    if (n < 0)
        throw std::runtime_error("token is not base64");
    // A 256-byte token is 344 characters ending in "==": 344 / 4 * 3 gives 258, and the two
    // padding characters bring it back to 256. Testing size > 0 keeps the unsigned count from
    // wrapping on input such as "====".
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as data.
    for (std::size_t i = clean.size(); i > 0 && clean[i - 1] == '=' && size > 0; --i)
        --size;
    return std::string(reinterpret_cast<const char*>(out.data()), size);
}

} // namespace

NodeKeyPair makeNodeKey()
{
    Key key(EVP_RSA_gen(2048));
    if (!key)
        throw std::runtime_error("cannot make an RSA key");
    Bio priv(BIO_new(BIO_s_mem()));
    Bio pub(BIO_new(BIO_s_mem()));
    // The null cipher leaves the private PEM unencrypted, so decryptToken can read it without a
    // passphrase.
    if (!priv || !pub || PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1)
        throw std::runtime_error("cannot write the node key as PEM");
    return {bioText(priv.get()), bioText(pub.get())};
}

std::string decryptToken(const std::string& privatePem, const std::string& base64Token)
{
    const std::string cipher = decodeBase64(base64Token);
    // The BIO reads privatePem in place, without a copy, so the string must outlive it.
    Bio bio(BIO_new_mem_buf(privatePem.data(), static_cast<int>(privatePem.size())));
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key)
        throw std::runtime_error("the issued node key cannot be read");
    // RSA ciphertext is as long as the modulus: 256 bytes for a 2048-bit key.
    if (cipher.size() != static_cast<std::size_t>(EVP_PKEY_get_size(key.get())))
        throw std::runtime_error("token has " + std::to_string(cipher.size()) + " bytes, the node key makes " +
                                 std::to_string(EVP_PKEY_get_size(key.get())));
    KeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        throw std::runtime_error("cannot set up the token decryption");
    std::size_t size = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
    // Without an output buffer the call only reports an upper bound for the plaintext. The second
    // call sets size to the real length, which is why the result is cut to size and not to
    // plain.size().
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, in, cipher.size()) != 1)
        throw std::runtime_error("token does not decrypt with the node key");
    std::vector<unsigned char> plain(size);
    if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &size, in, cipher.size()) != 1)
        throw std::runtime_error("token does not decrypt with the node key");
    return std::string(reinterpret_cast<const char*>(plain.data()), size);
}

std::string sha1Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 failed");
    return lowerHex(digest, size);
}

std::string lowerHex(const unsigned char* bytes, std::size_t size)
{
    static const char* hex = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High digit first: 0xAF gives index 10, then 15, so "af".
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 15];
    }
    return text;
}

} // namespace vlopsim
