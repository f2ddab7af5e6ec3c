#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct sockaddr;

namespace platform::host {

// A hardware address as the operator's server expects it: the first six bytes as 12
// lowercase hexadecimal digits. Nothing for an empty address, an all-zero six-byte one
// and the eight-byte 00-00-00-00-00-00-00-E0 that tunnel adapters report.
std::optional<std::string> macText(const unsigned char* bytes, size_t length);

// A unicast address as text: dotted IPv4, or IPv6 in its standard form without a zone.
// Nothing for 127.0.0.1, ::1 and other families.
std::optional<std::string> ipText(const sockaddr* address);

struct NetAddrs {
    std::vector<std::string> macs;
    std::vector<std::string> ips;
};

// Every adapter's MAC and IP addresses in the kernel's order (getifaddrs); both lists
// are empty when the kernel cannot be asked.
NetAddrs readNetAddrs();

} // namespace platform::host
