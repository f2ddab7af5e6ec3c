#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace VLSvc {

// One address or one CIDR block ("10.1.0.0/16", "fe80::/10", "::1"). An IPv4 range
// also matches the same addresses written as IPv4-mapped IPv6 ("::ffff:10.1.2.3").
class AddressRange {
public:
    // nullopt for anything that is not an address with an optional prefix length that
    // fits its family.
    static std::optional<AddressRange> parse(const std::string& text);

    // text: a numeric IPv4 or IPv6 address.
    bool contains(const std::string& address) const;

    std::string text() const;

private:
    AddressRange() = default;

    bool v4_ = false;
    std::array<std::uint8_t, 16> bytes_{};  // IPv4 in the first 4 bytes
    unsigned prefix_ = 0;
};

} // namespace VLSvc
