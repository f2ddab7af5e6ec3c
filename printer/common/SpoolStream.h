#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The spool stream of a captured job (docs/formats/spool-stream.md): a header record, then
// records of which type 12 holds one page metafile. All numbers little-endian.
namespace vlprn::spool {

inline constexpr std::uint32_t HEAD_SIZE = 8;
// The header record the render driver writes: type 0, size 8 (no body).
inline constexpr std::uint32_t DRIVER_HEADER_TYPE = 0;
inline constexpr std::uint32_t PAGE_RECORD_TYPE = 12;
// A record body larger than this is refused rather than allocated.
inline constexpr std::uint32_t MAX_RECORD_SIZE = 512u * 1024 * 1024;

inline void putU32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The header record; its size counts its own 8 bytes.
inline std::string headerRecord(std::uint32_t type = DRIVER_HEADER_TYPE, std::string_view body = {})
{
    std::string out;
    putU32(out, type);
    putU32(out, static_cast<std::uint32_t>(HEAD_SIZE + body.size()));
    out.append(body);
    return out;
}

// A record; its size counts only the body.
inline std::string record(std::uint32_t type, std::string_view body)
{
    std::string out;
    putU32(out, type);
    putU32(out, static_cast<std::uint32_t>(body.size()));
    out.append(body);
    return out;
}

} // namespace vlprn::spool
