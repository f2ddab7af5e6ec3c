#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Encrypt {

// The SHA-2 digests of FIPS 180-4. An object is ready after construction and after
// reset(); finalize() writes the digest (DigestSize bytes) and the object must be reset
// before it takes new data.
//
// SHA2 is only an interface: objects are never deleted through it.
class SHA2 {
public:
    virtual void reset() = 0;
    virtual void addData(const void* data, std::uint32_t count) = 0;
    virtual void finalize(unsigned char* digest) = 0;

protected:
    SHA2() = default;
    SHA2(const SHA2&) = default;
    SHA2& operator=(const SHA2&) = default;
    ~SHA2() = default;
};

class SHA256 : public SHA2 {
public:
    static constexpr std::size_t DigestSize = 32;
    SHA256() { SHA256::reset(); }
    void reset() override;
    void addData(const void* data, std::uint32_t count) override;
    void finalize(unsigned char* digest) override;

protected:
    void finish(unsigned char* digest, int words);
    std::uint64_t compressed_ = 0; // bytes already compressed
    std::uint32_t pending_ = 0;    // bytes waiting in block_
    unsigned char block_[2 * 64];
    std::uint32_t h_[8];
};

class SHA224 : public SHA256 {
public:
    static constexpr std::size_t DigestSize = 28;
    SHA224() { SHA224::reset(); }
    void reset() override;
    void finalize(unsigned char* digest) override;
};

class SHA512 : public SHA2 {
public:
    static constexpr std::size_t DigestSize = 64;
    SHA512() { SHA512::reset(); }
    void reset() override;
    void addData(const void* data, std::uint32_t count) override;
    void finalize(unsigned char* digest) override;

protected:
    void finish(unsigned char* digest, int words);
    std::uint64_t compressed_ = 0;
    std::uint32_t pending_ = 0;
    unsigned char block_[2 * 128];
    std::uint64_t h_[8];
};

class SHA384 : public SHA512 {
public:
    static constexpr std::size_t DigestSize = 48;
    SHA384() { SHA384::reset(); }
    void reset() override;
    void finalize(unsigned char* digest) override;
};

// The digest of the whole text as lowercase hexadecimal (56, 64, 96, 128 characters).
std::string sha224(const std::string& text);
std::string sha256(const std::string& text);
std::string sha384(const std::string& text);
std::string sha512(const std::string& text);

} // namespace Encrypt
