// The service's discovery responder on 127.0.0.1 and a free port, inside the running
// service: off when disabled, and answering with the command port when on.
#include "service/core/Listener.h"
#include "service/core/tests/SvcHarness.h"
#include "servicelib/commands/CfgCmds.h"
#include "shared/foundation/Platform.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace {

namespace asio = boost::asio;

// A discovery client endpoint on the test's own event loop that keeps the first answer
// (its own request comes back to it too, and is skipped).
class Asker {
public:
    explicit Asker(const Ipc::DiscoveryOptions& options) : endpoint_(io_, true, options)
    {
        // The thread starts in the constructor's body, when mutex_ and answer_, which the receive
        // handler uses, have been constructed.
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Asker()
    {
        endpoint_.close();
        // The guard keeps run() from returning, so it must go before the join, which would
        // otherwise wait for ever. The endpoint is closed first to end a receive that is still
        // open.
        guard_.reset();
        thread_.join();
    }

    std::optional<json::Object> ask()
    {
        // The receive is set up before the request goes out, so that a quick answer finds a
        // listener. When none arrives within the bound of eventually(), the result is empty.
        listen();
        endpoint_.send(Ipc::DiscoveryBase::makeReq());
        std::string got;
        vltest::eventually([&] {
            std::lock_guard lock(mutex_);
            got = answer_;
            return !got.empty();
        });
        if (got.empty())
            return std::nullopt;
        return json::strToObject(got.data(), got.size());
    }

private:
    void listen()
    {
        endpoint_.recv([this](const json::Object& msg) {
            if (!Ipc::DiscoveryBase::isReq(msg)) {
                // As text: the object's nodes belong to the receiving thread.
                std::lock_guard lock(mutex_);
                answer_ = msg.dump();
                return;
            }
            // One recv delivers one message, so a request is followed by another recv; after an
            // answer the chain ends and answer_ keeps the first one.
            listen();
        });
    }

    asio::io_context io_;
    // Without this guard run() could return at once, as the thread starts before ask() has given
    // the loop any work. It is declared after io_ and so destroyed before it.
    asio::executor_work_guard<asio::io_context::executor_type> guard_{io_.get_executor()};
    Ipc::DiscoveryBase endpoint_;
    std::thread thread_;
    std::mutex mutex_;
    std::string answer_;
};

using SvcDiscoveryTest = svctest::SvcTest;

TEST_F(SvcDiscoveryTest, TheAnswerCarriesTheCommandPortAndTheLineTheDiscoveryPort)
{
    // The harness has already written "DisableDiscovery":true, and this text adds the member again
    // as false; the test relies on the later one counting.
    const auto options = svctest::testOptions(configFile(R"(,"DisableDiscovery":false,"IpcForceIP4":true)"));
    auto run = startSvc(std::make_unique<VLSvc::Svc>(options));
    ASSERT_TRUE(run->svc().listener().discoveryOpen());

    Asker asker(options.discoveryIpv4);
    const auto answer = asker.ask();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["port"].asInt(), port_);
    EXPECT_EQ((*answer)["host"].asString(), Platform::inst().fullHostName());
    // The line end belongs to the text looked for: without it, port 4000 would also be found in a
    // line about port 40001.
    EXPECT_TRUE(log_.contains("Discovery listening on UDPv4:" + std::to_string(options.discoveryIpv4.port) + "\n"))
        << log_.text();
}

TEST_F(SvcDiscoveryTest, ANewCommandPortGetsANewResponderThatAnnouncesIt)
{
    const auto options = svctest::testOptions(configFile(R"(,"DisableDiscovery":false,"IpcForceIP4":true)"));
    auto run = startSvc(std::make_unique<VLSvc::Svc>(options));
    auto proxy = svctest::svcProxy(port_);
    auto call = std::make_shared<vldemo::SvcCall>();
    auto get = std::make_shared<Ipc::GetSvcCfg>(call, false);
    ASSERT_EQ(call->run(*proxy, get), "");
    json::Object settings = get->resp().deepCopy().asObject();
    const std::uint16_t newPort = testnet::freeTcpPort();
    settings["IpcPort"] = newPort;
    ASSERT_EQ(call->run(*proxy, std::make_shared<Ipc::SetSvcCfg>(call, std::move(settings), false)), "");
    ASSERT_TRUE(waitLogged("Local Svc Config:", 2));
    // The new pass must be awaited on newPort, since port_ is no longer its command port.
    ASSERT_TRUE(run->waitServing(newPort));

    // One line per pass: the responder was opened again after the restart. The discovery port
    // stays the same, so the second Asker uses the old options and only the announced command port
    // differs.
    EXPECT_EQ(svctest::count(log_.text(), "Discovery listening on UDPv4:"), 2u) << log_.text();
    Asker asker(options.discoveryIpv4);
    const auto answer = asker.ask();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["port"].asInt(), newPort);
}

TEST_F(SvcDiscoveryTest, DisabledDiscoveryOpensNoSocketUntilASettingsChangeTurnsItOn)
{
    auto run = startSvc(R"(,"IpcForceIP4":true)");
    EXPECT_FALSE(run->svc().listener().discoveryOpen());
    EXPECT_FALSE(log_.contains("Discovery listening"));
    // Nobody holds the discovery port: a socket without address reuse can take it.
    {
        // The block closes the test's socket before the settings change, as the service itself has
        // to bind this port after the restart.
        asio::io_context io;
        asio::ip::udp::socket socket(io, asio::ip::udp::v4());
        boost::system::error_code ec;
        socket.bind({asio::ip::address_v4::any(), run->svc().options().discoveryIpv4.port}, ec);
        EXPECT_FALSE(ec) << ec.message();
    }

    auto proxy = svctest::svcProxy(port_);
    auto call = std::make_shared<vldemo::SvcCall>();
    auto get = std::make_shared<Ipc::GetSvcCfg>(call, false);
    ASSERT_EQ(call->run(*proxy, get), "");
    json::Object settings = get->resp().deepCopy().asObject();
    // Removing the member is enough to turn discovery on: a missing DisableDiscovery counts as
    // false.
    settings.erase("DisableDiscovery");
    ASSERT_EQ(call->run(*proxy, std::make_shared<Ipc::SetSvcCfg>(call, std::move(settings), false)), "");
    ASSERT_TRUE(waitLogged("Local Svc Config:", 2));
    ASSERT_TRUE(run->waitServing(port_));
    EXPECT_TRUE(run->svc().listener().discoveryOpen());
    EXPECT_TRUE(log_.contains("Discovery listening on UDPv4:"));
}

} // namespace
