#pragma once

// The command frame on the wire; docs/formats/command-frame.md describes it in prose.
//
//   request:  tag (1 byte) | length (8 bytes, little-endian) | body (length bytes, JSON object)
//   response:                length (8 bytes, little-endian) | body (length bytes, JSON object)
//   ping:     request = the tag byte 1 alone; response = one byte, 1 when alive
#include <cstddef>
#include <cstdint>

namespace Ipc::wire {

inline constexpr std::size_t TAG_BYTES = 1;
inline constexpr std::size_t LENGTH_BYTES = 8;

// Readers accept bodies of 1 to these many bytes; 0 is refused on both sides.
inline constexpr std::uint64_t MAX_REQUEST_BODY = 0xA00000;
inline constexpr std::uint64_t MAX_RESPONSE_BODY = 0x40000000;

inline constexpr std::uint8_t PING_TAG = 1;
// The ping's answer byte when the server is alive (the tag echoed back).
inline constexpr std::uint8_t PING_ALIVE = 1;

inline void encodeLength(std::uint64_t length, unsigned char out[LENGTH_BYTES]) noexcept
{
    for (std::size_t i = 0; i < LENGTH_BYTES; ++i)
        out[i] = static_cast<unsigned char>(length >> (8 * i));
}

inline std::uint64_t decodeLength(const unsigned char in[LENGTH_BYTES]) noexcept
{
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < LENGTH_BYTES; ++i)
        length |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return length;
}

} // namespace Ipc::wire
