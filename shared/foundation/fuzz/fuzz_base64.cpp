// Decodes arbitrary bytes as base64, by length and up to a zero byte, and checks the
// size bound and that encoding what was decoded and decoding that again gives the
// same bytes.
#include "shared/foundation/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const MemBuffer<0> decoded = base64::decode(text, size);
    if (decoded.size() >= base64::detail::decodedSizeBound(size))
        std::abort();

    // A zero-terminated copy read with SIZE_MAX stops at the first zero byte.
    const std::string terminated(text, size);
    const MemBuffer<0> untilZero = base64::decode(terminated.c_str(), SIZE_MAX);
    const std::size_t zeroAt = std::strlen(terminated.c_str());
    const MemBuffer<0> byLength = base64::decode(text, zeroAt);
    if (untilZero.size() != byLength.size() ||
        (untilZero.size() > 0 && std::memcmp(untilZero.data(), byLength.data(), untilZero.size()) != 0))
        std::abort();

    const std::string encoded = base64::encode(decoded.data(), decoded.size());
    const MemBuffer<0> back = base64::decode(encoded.data(), encoded.size());
    if (back.size() != decoded.size() ||
        (back.size() > 0 && std::memcmp(back.data(), decoded.data(), back.size()) != 0))
        std::abort();
    return 0;
}
