/*
 * Parses a PEM key once and then runs each RSA operation through a fresh OpenSSL context on that
 * key. Encrypting, decrypting and signing share one path, run, and differ only in the functions
 * and messages of their Operation; verifying has its own path because it yields an answer and no
 * bytes. An ErrorQueueScope surrounds key loading and each operation, so the details OpenSSL
 * queues go to the log while the caller gets a short Exc.
 */
#include "shared/foundation/Rsa.h"

#include "shared/foundation/Log.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>

namespace Encrypt {
namespace {

// Drains the calling thread's OpenSSL error queue into one text, a line per error.
std::string drainErrors()
{
    std::string lines;
    char text[256];
    // ERR_get_error removes the oldest entry and returns 0 once the queue is empty, which ends the
    // loop.
    while (const unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, text, sizeof text);
        lines += text;
        lines += '\n';
    }
    return lines;
}

// Leftovers of earlier work on this thread are logged as such, so that the errors
// logged after the operation are its own. The second drain runs whether the operation
// returns or throws, before the exception leaves the object.
class ErrorQueueScope {
public:
    ErrorQueueScope()
    {
        const std::string stale = drainErrors();
        if (!stale.empty()) {
            Log::Lock lock(LogPriority::Info);
            lock.logStreamLine() << "RSA engine discarding the following errors:\n" << stale << std::endl;
        }
    }
    ~ErrorQueueScope()
    {
        const std::string errors = drainErrors();
        if (!errors.empty()) {
            Log::Lock lock(LogPriority::Error);
            lock.logStreamLine() << "RSA engine errors:\n" << errors << std::endl;
        }
    }
    ErrorQueueScope(const ErrorQueueScope&) = delete;
    ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;
};

// Never supplies a pass phrase: an encrypted private key cannot be loaded.
int noPassPhrase(char*, int, int, void*) { return 0; }

using Transform = int (*)(EVP_PKEY_CTX*, unsigned char*, std::size_t*, const unsigned char*, std::size_t);

} // namespace

// What differs between the operations that run carries out: the init call, the transform, and the
// message thrown for each step that can fail.
struct Rsa::Operation {
    int (*init)(EVP_PKEY_CTX*);
    Transform transform;
    const char* initFailed;
    const char* paddingFailed;
    const char* sizeFailed;
    const char* failed;
};

void Rsa::KeyFree::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }
void Rsa::ContextFree::operator()(evp_pkey_ctx_st* context) const { EVP_PKEY_CTX_free(context); }

Rsa::Rsa(const char* key, std::size_t count, bool isPrivate) : isPrivate_(isPrivate)
{
    // Stands before the parsing so that its destructor also runs when the constructor throws, and
    // the reason for a refused key reaches the log.
    ErrorQueueScope errors;
    // The BIO takes its length as an int and reads a negative one as "up to the first zero byte".
    // A larger count therefore skips the parsing and ends as an invalid key.
    if (count <= static_cast<std::size_t>(INT_MAX)) {
        // The BIO reads the caller's memory without copying it, so key has to stay valid only
        // during construction.
        BIO* bio = BIO_new_mem_buf(key, static_cast<int>(count));
        if (bio) {
            // The callback matters for encrypted keys: without one OpenSSL would ask for the pass
            // phrase on the terminal.
            if (isPrivate_)
                key_.reset(PEM_read_bio_PrivateKey_ex(bio, nullptr, &noPassPhrase, nullptr, nullptr, nullptr));
            else
                key_.reset(PEM_read_bio_PUBKEY_ex(bio, nullptr, &noPassPhrase, nullptr, nullptr, nullptr));
            BIO_free(bio);
        }
    }
    if (!key_)
        throw Exc("RSA failure: invalid key");
}

Rsa::~Rsa() = default;

void Rsa::newContext()
{
    // A context keeps the mode and padding of its last operation, so each operation starts with a
    // new one. It stays null when OpenSSL cannot create it; callers test that before they use it.
    context_.reset();
    context_.reset(EVP_PKEY_CTX_new(key_.get(), nullptr));
}

MemBuffer<1> Rsa::run(const Operation& op, const void* data, std::size_t count)
{
    ErrorQueueScope errors;
    newContext();
    // EVP calls report failure as 0 or as a negative number, so success has to be tested as
    // greater than 0.
    if (!context_ || op.init(context_.get()) <= 0)
        throw Exc(op.initFailed);
    // The padding belongs to the initialized operation and can be set only after init.
    if (EVP_PKEY_CTX_set_rsa_padding(context_.get(), RSA_PKCS1_PADDING) <= 0)
        throw Exc(op.paddingFailed);
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t size = 0;
    // Without an output buffer the call only reports the room needed. For decryption this is an
    // upper bound, as the plaintext length is not known yet.
    if (op.transform(context_.get(), nullptr, &size, in, count) <= 0)
        throw Exc(op.sizeFailed);
    MemBuffer<1> out;
    out.resizeNoCopy(size);
    // size goes in as the room available and comes back as the bytes written. With a 2048-bit key
    // and a 5-byte message, decryption goes in with 256 and returns 5, so the buffer is cut
    // afterwards.
    if (op.transform(context_.get(), out.data(), &size, in, count) <= 0)
        throw Exc(op.failed);
    out.resize(size);
    return out;
}

MemBuffer<1> Rsa::encrypt(const void* data, std::size_t count)
{
    static const Operation op{&EVP_PKEY_encrypt_init, &EVP_PKEY_encrypt, "Encryption failure on encrypt init",
                              "Encryption failure on set encrypt padding", "Encryption failure on encrypt get size",
                              "Encryption failure on encrypt"};
    return run(op, data, count);
}

MemBuffer<1> Rsa::decrypt(const void* cipher, std::size_t count)
{
    static const Operation op{&EVP_PKEY_decrypt_init, &EVP_PKEY_decrypt, "Decryption failure on decrypt init",
                              "Decryption failure on set decrypt padding", "Decryption failure on decrypt get size",
                              "Decryption failure on decrypt"};
    return run(op, cipher, count);
}

std::string Rsa::decryptToStr(const void* cipher, std::size_t count)
{
    const MemBuffer<1> plain = decrypt(cipher, count);
    // The length is passed along, so zero bytes in the plaintext do not end the string.
    return std::string(reinterpret_cast<const char*>(plain.data()), plain.size());
}

MemBuffer<1> Rsa::sign(const void* data, std::size_t count)
{
    static const Operation op{&EVP_PKEY_sign_init, &EVP_PKEY_sign, "Encryption failure on sign init",
                              "Encryption failure on set sign padding", "Encryption failure on get sign length",
                              "Encryption failure on sign"};
    return run(op, data, count);
}

bool Rsa::verify(const void* signature, std::size_t sigCount, const void* data, std::size_t count)
{
    ErrorQueueScope errors;
    newContext();
    if (!context_ || EVP_PKEY_verify_init(context_.get()) <= 0)
        throw Exc("Decryption failure on verify init");
    if (EVP_PKEY_CTX_set_rsa_padding(context_.get(), RSA_PKCS1_PADDING) <= 0)
        throw Exc("Decryption failure on set verify padding");
    // 1 is a match and 0 a mismatch. A negative result means the check itself failed, which must
    // not pass for a mismatch and is thrown.
    const int rc = EVP_PKEY_verify(context_.get(), static_cast<const unsigned char*>(signature), sigCount,
                                   static_cast<const unsigned char*>(data), count);
    if (rc == 1)
        return true;
    if (rc == 0)
        return false;
    throw Exc("Decryption failure on verify");
}

} // namespace Encrypt
