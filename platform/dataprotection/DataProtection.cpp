/*
 * Encrypts texts with AES-256-GCM under a 32-byte key that lives in one private file, and decrypts
 * them again. The constructor reads that key or, when the file is missing or cut short, makes one
 * under a lock on the folder; after that protect and unprotect only read key_. A protected value
 * is kPrefix followed by the Base64 of nonce, ciphertext and tag. Both methods must agree on this
 * layout and be given the same purpose.
 */
#include "platform/dataprotection/DataProtection.h"

#include "shared/foundation/Base64.h"
#include "shared/foundation/FileUtil.h"
#include "shared/foundation/Platform.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

namespace {

const char* const kDamaged = "Protected value cannot be read (damaged, or made on another machine)";

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Reads errno, so it has to follow the failed call with nothing in between that could change it.
[[noreturn]] void fail(const std::string& what, const boost::filesystem::path& file)
{
    throw DataProtectionError(what + " \"" + file.string() + "\": " + std::strerror(errno));
}

using fileUtil::UniqueFd;
using Key = std::array<std::uint8_t, DataProtection::kKeySize>;

// Reads up to size bytes; fewer only at the end of the file.
std::size_t readUpTo(int fd, std::uint8_t* data, std::size_t size, const boost::filesystem::path& file)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("Failed to read the machine key", file);
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const boost::filesystem::path& file)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("Failed to write the machine key", file);
        done += static_cast<std::size_t>(n);
    }
}

enum class KeyFile { Read, Missing, CutShort };

// Reads the key file. CutShort: a file with fewer than 32 bytes, which only a crash
// between creating and filling the file can leave (a key is put in place complete).
KeyFile readKey(const boost::filesystem::path& keyFile, Key& key)
{
    // O_NOFOLLOW makes a symbolic link fail with an error other than ENOENT, so it ends in fail
    // and is not taken for a missing key.
    UniqueFd fd(::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        if (errno == ENOENT)
            return KeyFile::Missing;
        fail("Failed to open the machine key", keyFile);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        fail("Failed to inspect the machine key", keyFile);
    // A single group or other bit refuses the file: 0640 & 077 is 040, while 0600 & 077 is 0.
    // fstat looks at the open descriptor, so this is the very file read below.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0)
        throw DataProtectionError("The machine key \"" + keyFile.string() + "\" is not a private file (mode 0600)");
    // One byte more than the key, so that a longer file shows itself: 33 bytes read means too
    // long, 31 means cut short.
    std::array<std::uint8_t, DataProtection::kKeySize + 1> bytes{};
    const std::size_t got = readUpTo(fd.get(), bytes.data(), bytes.size(), keyFile);
    if (got < key.size())
        return KeyFile::CutShort;
    if (got > key.size())
        throw DataProtectionError("The machine key \"" + keyFile.string() + "\" does not hold 32 bytes");
    std::copy_n(bytes.begin(), key.size(), key.begin());
    return KeyFile::Read;
}

// Holds an flock on the key's folder, so that one process at a time makes or repairs
// the key. The holder only writes 32 bytes, so the wait is short; it is bounded all
// the same.
class KeyFolderLock {
public:
    explicit KeyFolderLock(const boost::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (!fd_)
            fail("Failed to open the key folder", folder);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The lock is tried every 2 ms without blocking, since a blocking flock could not keep the
        // deadline. It is held for as long as fd_ stays open.
        while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                fail("Failed to lock the key folder", folder);
            if (std::chrono::steady_clock::now() >= deadline)
                throw DataProtectionError("The key folder \"" + folder.string()
                                          + "\" stays locked by another process");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

private:
    UniqueFd fd_;
};

// Writes a fresh key to a private temporary file, syncs it and only then puts it in
// place, so that the key file's name never shows a partial key. A missing key is
// linked in (never over a file that appeared meanwhile), a cut-short one replaced.
// Returns false when another process put a key in place first.
bool placeNewKey(const boost::filesystem::path& keyFile, KeyFile found, Key& key)
{
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw DataProtectionError("No random bytes for a new machine key");
    const boost::filesystem::path temp = fileUtil::freeSiblingName(keyFile, ".new");
    // After link the key has two names and this removes the temporary one; after rename the
    // temporary name is gone and unlink just fails.
    struct RemoveTemp {
        const boost::filesystem::path& path;
        ~RemoveTemp() { ::unlink(path.c_str()); }
    } removeTemp{temp};
    {
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd)
            fail("Failed to create the machine key", temp);
        writeAll(fd.get(), key.data(), key.size(), temp);
        // Synced before it gets its final name; otherwise a crash could leave that name on an
        // empty or partial file.
        if (::fsync(fd.get()) != 0)
            fail("Failed to write the machine key", temp);
    }
    // rename replaces the short file in one step, where link would fail with EEXIST, the error the
    // other branch relies on.
    if (found == KeyFile::CutShort) {
        if (::rename(temp.c_str(), keyFile.c_str()) != 0)
            fail("Failed to replace the machine key", keyFile);
    } else if (::link(temp.c_str(), keyFile.c_str()) != 0) {
        // key now holds random bytes that were not put in place; the constructor reads the
        // winner's key over them.
        if (errno == EEXIST)
            return false;
        fail("Failed to create the machine key", keyFile);
    }
    fileUtil::syncFolder(keyFile.parent_path());
    return true;
}

} // namespace

// The instance is made on the first call; if its constructor throws, the next call tries again.
const DataProtection& DataProtection::machine()
{
    static const DataProtection instance(Platform::inst().vellomarSystemConfigDir() / "keys" / "machine.key");
    return instance;
}

DataProtection::DataProtection(const boost::filesystem::path& keyFile)
{
    const boost::filesystem::path folder = keyFile.parent_path();
    boost::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);

    if (readKey(keyFile, key_) == KeyFile::Read)
        return;
    // Making or repairing the key: processes starting at once all end with the one key
    // the first of them put in place.
    KeyFolderLock lock(folder);
    // Read again under the lock: another process may have placed the key since the first look, and
    // placeNewKey chooses between link and rename by what is found now.
    const KeyFile found = readKey(keyFile, key_);
    if (found == KeyFile::Read || placeNewKey(keyFile, found, key_))
        return;
    if (readKey(keyFile, key_) != KeyFile::Read)
        throw DataProtectionError("The machine key \"" + keyFile.string() + "\" does not hold 32 bytes");
}

bool DataProtection::isProtected(const std::string& stored)
{
    return stored.compare(0, std::strlen(kPrefix), kPrefix) == 0;
}

// A new nonce for each call makes the same text encrypt differently each time. The purpose is
// authenticated but not stored, so unprotect fails unless it gets the same one.
std::string DataProtection::protect(const std::string& plain, const std::string& purpose) const
{
    // GCM adds no padding, so a 10-byte text gives 10 bytes of ciphertext and the tag starts at
    // kNonceSize + 10.
    std::vector<std::uint8_t> out(kNonceSize + plain.size() + kTagSize);
    if (RAND_bytes(out.data(), static_cast<int>(kNonceSize)) != 1)
        throw DataProtectionError("No random bytes for a nonce");

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The order matters: key and nonce first, then the purpose, passed with a null output so that
    // it is only authenticated, then the text. The tag can be fetched only after
    // EVP_EncryptFinal_ex.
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
    // Without this check the subtraction below would wrap around to a huge size. Exactly nonce
    // plus tag passes and stands for an empty text.
    if (size < kNonceSize + kTagSize)
        throw DataProtectionError(kDamaged);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t cipherSize = size - kNonceSize - kTagSize;

    std::string plain(cipherSize, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    std::array<unsigned char, kTagSize> tag{};
    std::memcpy(tag.data(), data + kNonceSize + cipherSize, kTagSize);
    // EVP_DecryptFinal_ex compares the tag, so the tag must be set before that call, and plain is
    // unverified until it succeeds. A different key, another purpose or a changed byte ends here
    // with the same message as a value that is too short.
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
