#pragma once

#include <boost/filesystem/path.hpp>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

class DataProtectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Protects secrets kept in stored data (the proxy and SMTP passwords) with a key bound to
// this machine: AES-256-GCM under a 32-byte key read from a file that only the owning
// account can read. The stored form is "vldp1:" + base64(nonce | ciphertext | tag), the
// nonce 12 fresh random bytes per value, the tag 16 bytes. A purpose label (for example
// "ProxyPassword") is bound in as associated data, so a value cannot be moved to another
// field unnoticed.
//
// Objects are immutable after construction and may be used from any thread.
class DataProtection {
public:
    static constexpr const char* kPrefix = "vldp1:";
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;

    // The machine's instance, with the key file <system folder>/keys/machine.key.
    // Throws DataProtectionError when the key cannot be read or made.
    static const DataProtection& machine();

    // Uses the key in the file, creating it (0600, in a 0700 folder) with fresh random
    // bytes when it is missing. A new key is written and synced under another name and
    // then linked in, so processes starting at once all read the first one's key. A file
    // with fewer than 32 bytes (left by a crash of an older version between creating
    // and filling it) is replaced: no value can have been protected with it. A longer
    // key file, or one that others may read or write, is refused.
    explicit DataProtection(const boost::filesystem::path& keyFile);

    std::string protect(const std::string& plain, const std::string& purpose) const;
    // A value without the prefix is returned unchanged (plain values of older records).
    // A damaged value, another purpose or another machine's key throws
    // DataProtectionError "Protected value cannot be read (damaged, or made on another
    // machine)".
    std::string unprotect(const std::string& stored, const std::string& purpose) const;
    static bool isProtected(const std::string& stored);

private:
    std::array<std::uint8_t, kKeySize> key_{};
};

} // namespace platform
