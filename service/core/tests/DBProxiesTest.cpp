#include "outside/libVLDB/CfgCmds.h"
#include "outside/libVLDB/CmdDBBase.h"
#include "service/core/Clock.h"
#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "service/core/tests/OwnLog.h"
#include "shared/foundation/Log.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using VLSvc::DBProxies;

class DBProxiesTest : public testing::Test, private OwnLog {
protected:
    DBProxiesTest() : cfg_(configFile()), proxies_(cfg_)
    {
        // Timers follow the service clock in short steps only once a test has moved it.
        svc::testing::advance(0s);
    }

    boost::filesystem::path configFile()
    {
        const auto file = dir_.path() / "VLService.json";
        std::ofstream(file) << R"({"DBHost":"","DBPort":")" << server_.port() << "\"}";
        return boost::filesystem::path(file.string());
    }

    Ipc::HostPort server() const { return Ipc::HostPort("127.0.0.1", server_.port()); }

    // The stored value of a key, through the handle's connection ("" when nothing is stored).
    std::string get(DBProxies::HProxy& handle, const std::string& key)
    {
        auto ex = std::make_shared<testdb::DBExchange>();
        auto cmd = std::make_shared<Ipc::DB::GetCfgPart>(ex, key);
        EXPECT_EQ(ex->run(*handle.proxy(), cmd), "");
        return cmd->resp().isObject() ? cmd->resp().dump() : std::string();
    }

    void set(DBProxies::HProxy& handle, const std::string& key, const json::Object& value)
    {
        auto ex = std::make_shared<testdb::DBExchange>();
        EXPECT_EQ(ex->run(*handle.proxy(), std::make_shared<Ipc::DB::SetCfgPart>(ex, key, value)), "");
    }

    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    testdb::ScratchDBServer server_;
    testfs::TempDir dir_;
    VLSvc::Config cfg_;
    DBProxies proxies_;
};

TEST_F(DBProxiesTest, HandlesGetOwnConnectionsAndReleasedOnesAreReusedPerDatabase)
{
    DBProxies::HProxy first = proxies_.openCfgDB();
    DBProxies::HProxy second = proxies_.openCfgDB();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.proxy(), second.proxy());
    EXPECT_EQ(first.proxy()->hostPort(), Ipc::HostPort("localhost", server_.port()));
    set(first, "shared", json::Object{{"v", 1}});
    EXPECT_EQ(get(second, "shared"), R"({"v":1})");

    // Released and asked for again: the same connection, still on the same database.
    Ipc::SvcProxy* const firstProxy = first.proxy();
    first.release();
    EXPECT_FALSE(first);
    EXPECT_EQ(proxies_.cachedCount(), 1u);
    DBProxies::HProxy again = proxies_.openCfgDB();
    EXPECT_EQ(again.proxy(), firstProxy);
    EXPECT_EQ(proxies_.cachedCount(), 0u);
    EXPECT_EQ(get(again, "shared"), R"({"v":1})");

    // Another database on that server takes the cached connection and switches it with
    // a Connect before the caller's commands.
    again.release();
    DBProxies::HProxy other = proxies_.getProxy(Ipc::HostPort("localhost", server_.port()), "user.a", true);
    EXPECT_EQ(other.proxy(), firstProxy);
    EXPECT_EQ(get(other, "shared"), "");
    set(other, "shared", json::Object{{"v", 2}});
    EXPECT_EQ(get(second, "shared"), R"({"v":1})");

    // Another server never reuses it.
    other.release();
    DBProxies::HProxy elsewhere = proxies_.getProxy(server(), "user.a", true);
    EXPECT_NE(elsewhere.proxy(), firstProxy);
}

TEST_F(DBProxiesTest, IdleConnectionsCloseAfterSixSecondsTheYoungestLast)
{
    vltest::LogTail log;
    g_LogVerbose = true;
    DBProxies::HProxy a = proxies_.openCfgDB();
    DBProxies::HProxy b = proxies_.getProxy(server(), "user.b", true);
    set(a, "k", json::Object{{"v", 1}});
    a.release();
    svc::testing::advance(3s);
    b.release();
    EXPECT_EQ(proxies_.cachedCount(), 2u);

    svc::testing::advance(2s + 500ms);  // a is 5.5 s old: still kept
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(proxies_.cachedCount(), 2u);
    svc::testing::advance(1s);  // a 6.5 s: closed; b 3.5 s: kept, the timer re-armed for it
    EXPECT_TRUE(waitFor([&] { return proxies_.cachedCount() == 1u; }));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(proxies_.cachedCount(), 1u);
    svc::testing::advance(3s);
    EXPECT_TRUE(waitFor([&] { return proxies_.cachedCount() == 0u; }));
    g_LogVerbose = false;
    const std::string text = log.text();
    EXPECT_NE(text.find("Erasing proxy for vlconfig"), std::string::npos) << text;
    EXPECT_NE(text.find("Erasing proxy for user.b"), std::string::npos) << text;
    EXPECT_LT(text.find("Erasing proxy for vlconfig"), text.find("Erasing proxy for user.b"));

    // A new handle after the expiry is a new connection that works.
    DBProxies::HProxy c = proxies_.openCfgDB();
    EXPECT_EQ(get(c, "k"), R"({"v":1})");
}

TEST_F(DBProxiesTest, AReleasedHandleLogsAndDropsTheCommand)
{
    DBProxies::HProxy handle = proxies_.openCfgDB();
    handle.release();
    vltest::LogTail log;
    auto ex = std::make_shared<testdb::DBExchange>();
    handle.sendCmd(std::make_shared<Ipc::DB::GetCfgPart>(ex, "k"));
    EXPECT_TRUE(log.contains("Unable to send DB cmd \"Get Cfg Part\", proxy not valid")) << log.text();
}

TEST_F(DBProxiesTest, AMissingDatabaseOpenedWithoutCreateFailsItsCommands)
{
    vltest::LogTail log;
    DBProxies::HProxy handle = proxies_.getProxy(server(), "user.missing", false);
    auto ex = std::make_shared<testdb::DBExchange>();
    const std::string outcome = ex->run(*handle.proxy(), std::make_shared<Ipc::DB::GetCfgPart>(ex, "k"));
    EXPECT_NE(outcome, "");
    EXPECT_TRUE(waitFor([&] { return log.contains("Failed to connect to database. "); })) << log.text();
}

TEST_F(DBProxiesTest, StopClosesTheCacheAndEndsThePool)
{
    DBProxies::HProxy handle = proxies_.openCfgDB();
    set(handle, "k", json::Object{{"v", 1}});
    handle.release();
    proxies_.stop();
    EXPECT_EQ(proxies_.cachedCount(), 0u);
    proxies_.stop();  // a second stop does nothing
}

// A save sent and forgotten: its command holds the processor, the processor holds the
// handle, and the handle holds the connection that holds the command.
class ForgottenSave : public VLSvc::DBCmdProc {
public:
    ForgottenSave(DBProxies::HProxy handle, std::atomic<bool>& failed) : handle_(std::move(handle)), failed_(failed) {}
    void send()
    {
        handle_.sendCmd(std::make_shared<Ipc::DB::SetCfgPart>(shared_from_this(), "forgotten", json::Object{{"v", 1}}));
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        DBCmdProc::errorInTransit(std::move(cmd), text);
        failed_ = true;
        return false;
    }

private:
    DBProxies::HProxy handle_;
    std::atomic<bool>& failed_;
};

// A database server that takes connections and never answers keeps such a conversation
// going for as long as its time-outs allow. The cache's end must end it: the command
// fails, the connection comes back and is closed with the cache, and no connection
// thread runs on into a cache that is gone.
TEST_F(DBProxiesTest, AConversationStillInFlightEndsWithTheCache)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
    const auto file = dir_.path() / "silent.json";
    std::ofstream(file) << R"({"DBHost":"127.0.0.1","DBPort":")" << silent.local_endpoint().port() << "\"}";
    VLSvc::Config cfg(boost::filesystem::path(file.string()));

    std::atomic<bool> failed{false};
    std::weak_ptr<ForgottenSave> save;
    {
        DBProxies proxies(cfg);
        auto proc = std::make_shared<ForgottenSave>(proxies.openCfgDB(), failed);
        proc->send();
        save = proc;
    }
    EXPECT_TRUE(failed) << "the command failed when the cache went";
    EXPECT_TRUE(save.expired()) << "the conversation and its connection are gone";
}

} // namespace
