/*
 * Collects the machine's hardware and IP addresses as text. readNetAddrs walks the list from
 * getifaddrs once and sends each entry by its address family to macText or ipText, which give
 * nothing for the addresses to be left out. Nothing is cached, so each call asks the kernel again.
 */
#include "platform/host/NetAddrs.h"

#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>

namespace platform::host {

std::optional<std::string> macText(const unsigned char* bytes, size_t length)
{
    static const unsigned char allZero[6] = {};
    static const unsigned char tunnel[8] = {0, 0, 0, 0, 0, 0, 0, 0xE0};
    // Checked first, since the comparisons and the loop below read at least six bytes.
    if (length < 6)
        return std::nullopt;
    if (length == 6 && std::memcmp(bytes, allZero, 6) == 0)
        return std::nullopt;
    if (length == 8 && std::memcmp(bytes, tunnel, 8) == 0)
        return std::nullopt;
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The high half of each byte comes first and zeros are kept, so 0x0A gives "0a".
    for (size_t i = 0; i < 6; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::optional<std::string> ipText(const sockaddr* address)
{
    if (!address)
        return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (!inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) || std::strcmp(text, "127.0.0.1") == 0)
            return std::nullopt;
        return std::string(text);
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (!inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) || std::strcmp(text, "::1") == 0)
            return std::nullopt;
        return std::string(text);
    }
    return std::nullopt;
}

NetAddrs readNetAddrs()
{
    NetAddrs result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs leaves ifa_addr null for an interface without an address.
        if (!entry->ifa_addr)
            continue;
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            if (auto mac = macText(link->sll_addr, link->sll_halen))
                result.macs.push_back(*mac);
        } else if (auto ip = ipText(entry->ifa_addr)) {
            result.ips.push_back(*ip);
        }
    }
    // The result holds its own strings, so the list can go.
    freeifaddrs(list);
    return result;
}

} // namespace platform::host
