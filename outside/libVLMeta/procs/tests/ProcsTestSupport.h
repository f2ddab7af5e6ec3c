#pragma once

#include "outside/libVLMeta/procs/Proxies.h"
#include "tests/support/svcstub/ScriptedStub.h"

#include "shared/foundation/Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace procstest {

// Writes the client configuration file (an empty text removes it).
void writeClientFile(const std::string& content);

// Discovery kept on the loopback interface: IPv4 joins and sends on 127.0.0.1, IPv6 is
// pinned to "lo", where it cannot send and only times out.
Ipc::DiscoveryCliOptions loopbackDiscovery();

// Every test starts from a clean connection set and file and leaves none behind.
class ProxiesTestBase : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The App part stored for a node, from its JSON.
Cfg::App appFrom(const std::string& json);

// A database server stand-in answering Connect (success, or the given refusal) and
// handing every other request to the handler (answered as filled in).
class DbStub {
public:
    using Handler = std::function<vltest::ScriptedStub::Action(Ipc::CmdI&)>;
    explicit DbStub(std::string refusal = {}, Handler handler = {});
    std::string address() const { return stub_.address(); }
    vltest::ScriptedStub& stub() { return stub_; }

private:
    vltest::ScriptedStub stub_;
};

} // namespace procstest
