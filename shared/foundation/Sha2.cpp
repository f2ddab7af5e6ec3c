/*
 * Computes SHA-224, SHA-256, SHA-384 and SHA-512 digests in two families, with 64-byte and
 * 128-byte blocks. Data passes through feed, which compresses full blocks and keeps the rest, and
 * finish then pads, compresses the last blocks, writes the digest and wipes the state. The shorter
 * variants differ in their starting values and in how many state words they write out. After
 * finalize an object needs reset before new data, since its state words are zeroed and compressed_
 * still holds the old count.
 */
#include "shared/foundation/Sha2.h"

#include "shared/foundation/ShaBlocks.h"

#include <cstring>

namespace Encrypt {
namespace {

// Block-buffered feeding shared by both families: fill the pending block, compress
// whole blocks straight from the caller's data, keep the rest.
template <std::size_t Block, typename Compress>
void feed(const void* data, std::uint32_t count, unsigned char* block, std::uint32_t& pending,
          std::uint64_t& compressed, Compress compress)
{
    const auto* in = static_cast<const unsigned char*>(data);
    if (pending > 0) {
        // Between calls pending stays below Block, so there is room for at least one byte here.
        // With 10 pending and 150 new bytes in 64-byte blocks, 54 complete the first block, 64 are
        // compressed directly and 32 are kept.
        const std::uint32_t take = std::min<std::uint32_t>(count, Block - pending);
        std::memcpy(block + pending, in, take);
        pending += take;
        in += take;
        count -= take;
        if (pending < Block)
            return;
        compress(block, 1);
        compressed += Block;
        // This reset is needed because the copy at the end sets pending only when bytes are left
        // over.
        pending = 0;
    }
    if (count >= Block) {
        const std::size_t blocks = count / Block;
        compress(in, blocks);
        // Only compressed bytes are counted here, so the message length is always compressed plus
        // pending.
        compressed += blocks * Block;
        in += blocks * Block;
        count -= static_cast<std::uint32_t>(blocks * Block);
    }
    if (count > 0) {
        std::memcpy(block, in, count);
        pending = count;
    }
}

// Pads the pending bytes in place (one block, or two when the length field does not
// fit) and returns the number of blocks to compress. `lengthBytes` is 8 or 16.
template <std::size_t Block>
std::size_t pad(unsigned char* block, std::uint32_t pending, std::uint64_t totalBytes, std::size_t lengthBytes)
{
    // With 64-byte blocks one block is enough up to 55 pending bytes, and with 128-byte blocks up
    // to 111. Beyond that the padding fills a second block, so the buffer must have room for two.
    const std::size_t blocks = pending + 1 + lengthBytes <= Block ? 1 : 2;
    const std::size_t end = blocks * Block;
    block[pending] = 0x80;
    std::memset(block + pending + 1, 0, end - pending - 1);
    // The bit count is below 2^67; the top bits of a 128-bit field come from the carry.
    const std::uint64_t low = totalBytes << 3;
    const std::uint64_t high = totalBytes >> 61;
    // The length is stored with its lowest byte last. A 3-byte message has 24 bits, so the final
    // byte is 24 and the rest of the field is zero.
    for (int i = 0; i < 8; ++i)
        block[end - 1 - i] = static_cast<unsigned char>(low >> (8 * i));
    if (lengthBytes == 16)
        for (int i = 0; i < 8; ++i)
            block[end - 9 - i] = static_cast<unsigned char>(high >> (8 * i));
    return blocks;
}

template <typename Digest>
std::string hexDigest(const std::string& text)
{
    // No reset is called here, so the constructor has to leave the object ready for data. An empty
    // text skips the loop and gives the digest of the empty message.
    Digest digest;
    const char* data = text.data();
    std::size_t remaining = text.size();
    // The block interface counts in 32 bits; longer texts go in several calls.
    while (remaining > 0) {
        // The limit of 2^31 is a multiple of both block sizes, so a full piece leaves nothing
        // pending. A 5 GiB text goes in as two pieces of 2 GiB and one of 1 GiB.
        const std::uint32_t take = remaining > 0x80000000u ? 0x80000000u : static_cast<std::uint32_t>(remaining);
        digest.addData(data, take);
        data += take;
        remaining -= take;
    }
    unsigned char raw[Digest::DigestSize];
    digest.finalize(raw);
    static const char hexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof raw);
    for (unsigned char byte : raw) {
        hex += hexDigits[byte >> 4];
        hex += hexDigits[byte & 15];
    }
    return hex;
}

} // namespace

void SHA256::reset()
{
    static constexpr std::uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(h_, init, sizeof h_);
    // finish does not clear this count, so a reused object would pad with a wrong length without
    // this line. The block needs no clearing, as pending_ at zero makes its content irrelevant.
    compressed_ = 0;
    pending_ = 0;
}

void SHA224::reset()
{
    static constexpr std::uint32_t init[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                              0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
    std::memcpy(h_, init, sizeof h_);
    compressed_ = 0;
    pending_ = 0;
}

void SHA256::addData(const void* data, std::uint32_t count)
{
    const detail::Sha256Blocks blocks = detail::sha256Blocks();
    feed<64>(data, count, block_, pending_, compressed_,
             [&](const unsigned char* in, std::size_t n) { blocks(h_, in, n); });
}

// Writes 4 bytes per word, highest byte first, so the caller's buffer must hold 32 bytes for eight
// words and 28 for seven.
void SHA256::finish(unsigned char* digest, int words)
{
    const std::size_t blocks = pad<64>(block_, pending_, compressed_ + pending_, 8);
    detail::sha256Blocks()(h_, block_, blocks);
    for (int i = 0; i < words; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<unsigned char>(h_[i] >> (24 - 8 * j));
    // explicit_bzero is used because a plain memset of data that is not read again may be
    // optimized away.
    explicit_bzero(block_, sizeof block_);
    explicit_bzero(h_, sizeof h_);
    pending_ = 0;
}

void SHA256::finalize(unsigned char* digest) { finish(digest, 8); }
void SHA224::finalize(unsigned char* digest) { finish(digest, 7); }

void SHA512::reset()
{
    static constexpr std::uint64_t init[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                              0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                              0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    std::memcpy(h_, init, sizeof h_);
    compressed_ = 0;
    pending_ = 0;
}

void SHA384::reset()
{
    static constexpr std::uint64_t init[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                              0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                              0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
    std::memcpy(h_, init, sizeof h_);
    compressed_ = 0;
    pending_ = 0;
}

void SHA512::addData(const void* data, std::uint32_t count)
{
    // This family calls the portable block function directly, while SHA256::addData asks
    // detail::sha256Blocks() for one.
    feed<128>(data, count, block_, pending_, compressed_,
              [&](const unsigned char* in, std::size_t n) { detail::sha512BlocksPortable(h_, in, n); });
}

// Words are 8 bytes here, so eight of them need a 64-byte buffer and the six of SHA384 need 48.
// The length field takes 16 bytes instead of 8.
void SHA512::finish(unsigned char* digest, int words)
{
    const std::size_t blocks = pad<128>(block_, pending_, compressed_ + pending_, 16);
    detail::sha512BlocksPortable(h_, block_, blocks);
    for (int i = 0; i < words; ++i)
        for (int j = 0; j < 8; ++j)
            digest[8 * i + j] = static_cast<unsigned char>(h_[i] >> (56 - 8 * j));
    explicit_bzero(block_, sizeof block_);
    explicit_bzero(h_, sizeof h_);
    pending_ = 0;
}

void SHA512::finalize(unsigned char* digest) { finish(digest, 8); }
void SHA384::finalize(unsigned char* digest) { finish(digest, 6); }

std::string sha224(const std::string& text) { return hexDigest<SHA224>(text); }
std::string sha256(const std::string& text) { return hexDigest<SHA256>(text); }
std::string sha384(const std::string& text) { return hexDigest<SHA384>(text); }
std::string sha512(const std::string& text) { return hexDigest<SHA512>(text); }

} // namespace Encrypt
