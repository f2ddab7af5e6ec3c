// Ports handed to servers that bind them later must not be given to anyone else meanwhile.
#include "tests/support/net/LoopbackPorts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

namespace {

// The kernel's range for sockets bound to port 0: outgoing connections and every server
// that lets the system choose.
std::pair<int, int> ephemeralRange()
{
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0, high = 0;
    in >> low >> high;
    return {low, high};
}

TEST(LoopbackPorts, APortForALaterServerIsNoneTheSystemHandsOutAndIsGivenOnce)
{
    const auto [low, high] = ephemeralRange();
    ASSERT_GT(low, 0);
    for (const auto& [kind, next] : std::initializer_list<std::pair<const char*, std::function<std::uint16_t()>>>{
             {"tcp", testnet::freeTcpPort}, {"udp", testnet::freeUdpPort}}) {
        std::set<std::uint16_t> given;
        for (int i = 0; i < 40; ++i) {
            const std::uint16_t port = next();
            EXPECT_TRUE(port < low || port > high) << kind << " port " << port << " lies in " << low << "-" << high;
            EXPECT_TRUE(given.insert(port).second) << kind << " port " << port << " given twice";
        }
    }
}

} // namespace
