#include "platform/dataprotection/DataProtection.h"

#include "shared/foundation/Base64.h"
#include "shared/foundation/Platform.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {

namespace {

const char* const kDamaged = "Protected value cannot be read (damaged, or made on another machine)";

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

[[noreturn]] void fail(const std::string& what, const boost::filesystem::path& file)
{
    throw DataProtectionError(what + " \"" + file.string() + "\": " + std::strerror(errno));
}

bool readAll(int fd, std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    std::uint8_t extra;
    return ::read(fd, &extra, 1) == 0;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

} // namespace

const DataProtection& DataProtection::machine()
{
    static const DataProtection instance(Platform::inst().vellomarSystemConfigDir() / "keys" / "machine.key");
    return instance;
}

DataProtection::DataProtection(const boost::filesystem::path& keyFile)
{
    boost::filesystem::create_directories(keyFile.parent_path());
    ::chmod(keyFile.parent_path().c_str(), 0700);

    // Creating with O_EXCL: two processes starting at once never both write a key; the
    // loser reads the winner's.
    Fd created{::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (created.fd >= 0) {
        if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1)
            throw DataProtectionError("No random bytes for a new machine key");
        if (!writeAll(created.fd, key_.data(), key_.size())) {
            const int err = errno;
            ::unlink(keyFile.c_str());
            errno = err;
            fail("Failed to write the machine key", keyFile);
        }
        return;
    }
    if (errno != EEXIST)
        fail("Failed to create the machine key", keyFile);

    Fd existing{::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (existing.fd < 0)
        fail("Failed to open the machine key", keyFile);
    struct stat st {};
    if (::fstat(existing.fd, &st) != 0)
        fail("Failed to inspect the machine key", keyFile);
    if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0)
        throw DataProtectionError("The machine key \"" + keyFile.string() + "\" is not a private file (mode 0600)");
    if (!readAll(existing.fd, key_.data(), key_.size()))
        throw DataProtectionError("The machine key \"" + keyFile.string() + "\" does not hold 32 bytes");
}

bool DataProtection::isProtected(const std::string& stored)
{
    return stored.compare(0, std::strlen(kPrefix), kPrefix) == 0;
}

std::string DataProtection::protect(const std::string& plain, const std::string& purpose) const
{
    std::vector<std::uint8_t> out(kNonceSize + plain.size() + kTagSize);
    if (RAND_bytes(out.data(), static_cast<int>(kNonceSize)) != 1)
        throw DataProtectionError("No random bytes for a nonce");

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), out.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(purpose.data()),
                          static_cast<int>(purpose.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            out.data() + kNonceSize + plain.size()) != 1)
        throw DataProtectionError("Encryption failed");
    return kPrefix + base64::encode(out.data(), out.size());
}

std::string DataProtection::unprotect(const std::string& stored, const std::string& purpose) const
{
    if (!isProtected(stored))
        return stored;
    const std::size_t prefix = std::strlen(kPrefix);
    const auto bytes = base64::decode(stored.data() + prefix, stored.size() - prefix);
    const std::size_t size = bytes.size();
    if (size < kNonceSize + kTagSize)
        throw DataProtectionError(kDamaged);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t cipherSize = size - kNonceSize - kTagSize;

    std::string plain(cipherSize, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    std::array<unsigned char, kTagSize> tag{};
    std::memcpy(tag.data(), data + kNonceSize + cipherSize, kTagSize);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), data) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(purpose.data()),
                          static_cast<int>(purpose.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, data + kNonceSize,
                          static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) != 1)
        throw DataProtectionError(kDamaged);
    return plain;
}

} // namespace platform
