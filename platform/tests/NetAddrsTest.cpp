/*
 * Checks how hardware and IP addresses become text, and which of them give no text at all, using
 * hand-made bytes and socket addresses so that the host's own interfaces do not matter.
 */
#include "platform/host/NetAddrs.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

using platform::host::ipText;
using platform::host::macText;

TEST(NetAddrs, MacAddressesAsTheServerExpectsThem)
{
    const unsigned char normal[6] = {0x00, 0x1A, 0x2b, 0xFF, 0x10, 0x0e};
    const unsigned char zero[6] = {};
    // Only the first six bytes count: they are all zero here, so the 0xE0 at the end does not make
    // this an address.
    const unsigned char tunnel[8] = {0, 0, 0, 0, 0, 0, 0, 0xE0};
    const unsigned char longer[8] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01, 0x02, 0x03};
    EXPECT_EQ(macText(normal, 6), "001a2bff100e");
    EXPECT_EQ(macText(normal, 0), std::nullopt);
    EXPECT_EQ(macText(zero, 6), std::nullopt);
    EXPECT_EQ(macText(tunnel, 8), std::nullopt);
    EXPECT_EQ(macText(longer, 8), "deadbeef0001");
}

TEST(NetAddrs, LoopbackLeftOutLinkLocalKept)
{
    const struct {
        const char* text;
        bool listed;
    } v4[] = {{"127.0.0.1", false}, {"127.0.0.2", true}, {"192.0.2.7", true}};
    for (const auto& c : v4) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, c.text, &address.sin_addr);
        EXPECT_EQ(ipText(reinterpret_cast<sockaddr*>(&address)).has_value(), c.listed) << c.text;
    }
    // The result is the shortened standard form, not the input: "2001:db8:0:0::5" comes back as
    // "2001:db8::5".
    const struct {
        const char* text;
        std::optional<std::string> listed;
    } v6[] = {{"::1", std::nullopt}, {"fe80::1", "fe80::1"}, {"2001:db8:0:0::5", "2001:db8::5"}};
    for (const auto& c : v6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_scope_id = 2; // the zone never shows in the text
        inet_pton(AF_INET6, c.text, &address.sin6_addr);
        EXPECT_EQ(ipText(reinterpret_cast<sockaddr*>(&address)), c.listed) << c.text;
    }
    // A family other than IPv4 and IPv6 gives no text.
    sockaddr other{};
    other.sa_family = AF_UNIX;
    EXPECT_EQ(ipText(&other), std::nullopt);
}
