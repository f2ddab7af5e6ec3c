#include "service/core/AddressRange.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace VLSvc {

namespace {

struct Parsed {
    bool v4 = false;
    std::array<std::uint8_t, 16> bytes{};
};

std::optional<Parsed> parseAddress(const std::string& text)
{
    Parsed p;
    if (::inet_pton(AF_INET, text.c_str(), p.bytes.data()) == 1) {
        p.v4 = true;
        return p;
    }
    if (::inet_pton(AF_INET6, text.c_str(), p.bytes.data()) == 1) {
        static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(p.bytes.data(), kMapped, sizeof kMapped) == 0) {
            std::memmove(p.bytes.data(), p.bytes.data() + 12, 4);
            std::memset(p.bytes.data() + 4, 0, 12);
            p.v4 = true;
        }
        return p;
    }
    return std::nullopt;
}

bool samePrefix(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b, unsigned bits)
{
    const unsigned whole = bits / 8;
    if (std::memcmp(a.data(), b.data(), whole) != 0)
        return false;
    const unsigned rest = bits % 8;
    // Returning here also keeps a 128-bit prefix from reading a[16], past the end of the array.
    if (rest == 0)
        return true;
    // For /12, one whole byte was compared and rest is 4: 0xff00 >> 4 is 0x0ff0, cut to 0xf0, the
    // top four bits of the next byte.
    const std::uint8_t mask = static_cast<std::uint8_t>(0xff00u >> rest);
    return (a[whole] & mask) == (b[whole] & mask);
}

} // namespace

std::optional<AddressRange> AddressRange::parse(const std::string& text)
{
    const auto slash = text.find('/');
    const auto addr = parseAddress(text.substr(0, slash));
    if (!addr)
        return std::nullopt;
    // "::ffff:a.b.c.d" parses as IPv4, but a written IPv6 prefix counts IPv6 bits.
    const bool writtenV6 = text.substr(0, slash).find(':') != std::string::npos;
    const unsigned maxBits = writtenV6 ? 128 : 32;
    unsigned prefix = maxBits;
    if (slash != std::string::npos) {
        const char* first = text.data() + slash + 1;
        const char* last = text.data() + text.size();
        const auto [end, ec] = std::from_chars(first, last, prefix);
        if (first == last || ec != std::errc() || end != last || prefix > maxBits)
            return std::nullopt;
    }
    AddressRange range;
    range.v4_ = addr->v4;
    range.bytes_ = addr->bytes;
    range.prefix_ = addr->v4 && writtenV6 ? (prefix >= 96 ? prefix - 96 : 0) : prefix;
    if (addr->v4 && writtenV6 && prefix < 96)
        return std::nullopt;  // a mapped block wider than IPv4 means nothing here
    return range;
}

bool AddressRange::contains(const std::string& address) const
{
    const auto addr = parseAddress(address);
    return addr && addr->v4 == v4_ && samePrefix(addr->bytes, bytes_, prefix_);
}

std::string AddressRange::text() const
{
    char buf[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(v4_ ? AF_INET : AF_INET6, bytes_.data(), buf, sizeof buf);
    return std::string(buf) + "/" + std::to_string(prefix_);
}

} // namespace VLSvc
