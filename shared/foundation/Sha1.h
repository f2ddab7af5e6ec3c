#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Encrypt {

// SHA-1 (FIPS 180-4). An object takes data from construction or reset() until
// finalize(), then holds only its digest until the next reset(). Copies carry the whole
// running state, so a copy taken part-way continues independently.
class sha1 {
public:
    static constexpr std::size_t SHA1HASHSIZE = 20;

    // Text forms of the digest: Hex (40 lowercase digits), DecimalTriplets (three
    // zero-filled decimal digits per byte) and Decimal (each byte in decimal without
    // leading zeros, run together; every value above 1 acts alike).
    enum ReportType { Hex = 0, DecimalTriplets = 1, Decimal = 2 };

    sha1();
    // Adds `data`; finalizes at once unless `moreFollows`.
    sha1(const std::string& data, bool moreFollows);
    // Hashes the whole file and finalizes. Throws std::ios_base::failure as addFileData.
    explicit sha1(const boost::filesystem::path& file);

    void reset();
    void addData(const void* data, std::size_t count);
    void addData(const std::string& data) { addData(data.data(), data.size()); }
    // Adds the file's bytes, read through one 32 KiB buffer. The size at opening decides
    // how many bytes are hashed: a file that cannot be opened, or that shrinks while it
    // is read, throws std::ios_base::failure.
    void addFileData(const boost::filesystem::path& file);
    // Pads, stores the digest and wipes every trace of the data from the object.
    void finalize();

    const unsigned char* rawValue() const { return digest_; }
    std::string strValue(ReportType type) const;

private:
    std::uint32_t state_[5];
    std::uint64_t bitCount_;
    unsigned char block_[64];
    unsigned char digest_[SHA1HASHSIZE];
};

} // namespace Encrypt
