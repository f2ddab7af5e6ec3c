#pragma once

// Block functions of the SHA digests: each compresses `blocks` whole blocks into the
// chaining values. The digest classes pick the fastest one the CPU offers once per
// process; the portable ones are always there and define the results.
#include <cstddef>
#include <cstdint>

namespace Encrypt::detail {

using Sha1Blocks = void (*)(std::uint32_t state[5], const unsigned char* data, std::size_t blocks);
using Sha256Blocks = void (*)(std::uint32_t state[8], const unsigned char* data, std::size_t blocks);
using Sha512Blocks = void (*)(std::uint64_t state[8], const unsigned char* data, std::size_t blocks);

void sha1BlocksPortable(std::uint32_t state[5], const unsigned char* data, std::size_t blocks);
void sha256BlocksPortable(std::uint32_t state[8], const unsigned char* data, std::size_t blocks);
void sha512BlocksPortable(std::uint64_t state[8], const unsigned char* data, std::size_t blocks);

// The CPU's SHA instructions where present; null otherwise.
Sha1Blocks sha1BlocksAccelerated();
Sha256Blocks sha256BlocksAccelerated();

// What the digest classes use.
Sha1Blocks sha1Blocks();
Sha256Blocks sha256Blocks();

} // namespace Encrypt::detail
