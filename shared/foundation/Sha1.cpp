/*
 * Computes SHA-1 digests of bytes fed in pieces, of strings and of whole files. Input gathers in a
 * 64-byte block and goes to the compression function that detail::sha1Blocks() supplies, while
 * bitCount_ gives both the message length and the fill of that block. finalize sends its padding
 * through addData too, then stores the digest and zeroes the running state. For that reason reset
 * must come before an object is fed again.
 */
#include "shared/foundation/Sha1.h"

#include "shared/foundation/ShaBlocks.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace Encrypt {
namespace {

constexpr std::size_t kFileChunk = 32768;

} // namespace

sha1::sha1() : digest_{} { reset(); }

sha1::sha1(const std::string& data, bool moreFollows) : sha1()
{
    addData(data);
    if (!moreFollows)
        finalize();
}

sha1::sha1(const boost::filesystem::path& file) : sha1()
{
    addFileData(file);
    finalize();
}

// The digest is left alone, so the previous result stays readable until the next finalize
// overwrites it.
void sha1::reset()
{
    state_[0] = 0x67452301;
    state_[1] = 0xEFCDAB89;
    state_[2] = 0x98BADCFE;
    state_[3] = 0x10325476;
    state_[4] = 0xC3D2E1F0;
    bitCount_ = 0;
    std::memset(block_, 0, sizeof block_);
}

void sha1::addData(const void* data, std::size_t count)
{
    const auto* in = static_cast<const unsigned char*>(data);
    // The fill must be taken before bitCount_ grows. After 70 bytes the count is 560 bits, which
    // gives 6 pending bytes.
    std::size_t pending = static_cast<std::size_t>((bitCount_ >> 3) & 63);
    bitCount_ += static_cast<std::uint64_t>(count) << 3;
    const detail::Sha1Blocks blocks = detail::sha1Blocks();
    if (pending > 0) {
        const std::size_t take = std::min(count, 64 - pending);
        std::memcpy(block_ + pending, in, take);
        pending += take;
        in += take;
        count -= take;
        if (pending < 64)
            return;
        blocks(state_, block_, 1);
    }
    if (count >= 64) {
        // Whole blocks are compressed straight from the caller's memory. Of 200 bytes, 192 go in
        // as three blocks and 8 are kept.
        blocks(state_, in, count / 64);
        in += count & ~std::size_t(63);
        count &= 63;
    }
    if (count > 0)
        std::memcpy(block_, in, count);
}

void sha1::addFileData(const boost::filesystem::path& file)
{
    std::ifstream in;
    // Exceptions are switched on before the open so that a failing open throws too.
    in.exceptions(std::ios::failbit | std::ios::badbit);
    in.open(file.string(), std::ios::binary | std::ios::ate);
    std::uint64_t remaining = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    std::vector<char> chunk(kFileChunk);
    while (remaining > 0) {
        const std::size_t take = remaining < kFileChunk ? static_cast<std::size_t>(remaining) : kFileChunk;
        in.read(chunk.data(), static_cast<std::streamsize>(take)); // a short read throws
        addData(chunk.data(), take);
        remaining -= take;
    }
}

void sha1::finalize()
{
    // The length is saved first because the padding calls below raise bitCount_ themselves.
    const std::uint64_t bits = bitCount_;
    const unsigned char pad[64] = {0x80};
    const std::size_t pending = static_cast<std::size_t>((bits >> 3) & 63);
    // Padding must end 8 bytes short of a block boundary. With 10 pending bytes 46 are added, and
    // with 60 pending it takes 60, running into a second block. The largest case, 56 pending,
    // needs exactly the 64 bytes of pad.
    addData(pad, pending < 56 ? 56 - pending : 120 - pending);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    addData(length, sizeof length);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest_[4 * i + j] = static_cast<unsigned char>(state_[i] >> (24 - 8 * j));
    // No trace of the data may stay behind in the object once it holds the digest.
    explicit_bzero(state_, sizeof state_);
    explicit_bzero(block_, sizeof block_);
    explicit_bzero(&bitCount_, sizeof bitCount_);
}

std::string sha1::strValue(ReportType type) const
{
    static const char hexDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(SHA1HASHSIZE * 3);
    for (unsigned char byte : digest_) {
        // A byte of 7 becomes "07", "007" or "7" in the three forms.
        if (type == Hex) {
            text += hexDigits[byte >> 4];
            text += hexDigits[byte & 15];
        } else if (type == DecimalTriplets) {
            text += static_cast<char>('0' + byte / 100);
            text += static_cast<char>('0' + byte / 10 % 10);
            text += static_cast<char>('0' + byte % 10);
        } else {
            text += std::to_string(byte);
        }
    }
    return text;
}

} // namespace Encrypt
