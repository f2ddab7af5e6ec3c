/*
 * Runs GetUserCfgProc against a scratch database server and checks what a node's configuration
 * part looks like once its ancestors' parts are taken in. A test stores parts under "part/node"
 * keys with seed(), opens a handle from the fixture's proxies and starts a request with read().
 * The two callbacks of that request write into a shared Outcome, and the test blocks in waitDone()
 * before it reads the fields. Results are compared as JSON text, so the mark on inherited values
 * is checked along with the values.
 */
#include "outside/libVLDB/CfgCmds.h"
#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "service/core/tests/OwnLog.h"
#include "service/jobs/GetUserCfgProc.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/Presets.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/net/LoopbackPorts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using VLSvc::DBProxies;

json::Value parse(const std::string& text)
{
    return json::strToObject(text.data(), text.size());
}

// What one request reported: every callback run is counted.
struct Outcome {
    // Guards the fields below while the callbacks write them. The tests read them without the
    // lock, so they do that only after waitDone() has returned true.
    std::mutex mutex;
    std::condition_variable cv;
    int results = 0;
    int errors = 0;
    std::string part;  // the delivered part serialised ("" when it wrote nothing)
    std::string error;

    // Returns true as soon as either callback has run, also when that happened before the wait
    // began, because the predicate is tested first. A second report that comes later goes
    // unnoticed here, which is why the tests check the counts separately.
    bool waitDone(std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, [this] { return results + errors > 0; });
    }
};

class GetUserCfgProcTest : public testing::Test, private OwnLog {
protected:
    GetUserCfgProcTest() : cfg_(configFile(server_.port())), proxies_(cfg_) {}
    // The proxies are stopped in the body, while the server, the folder and the configuration
    // still exist; the members are destroyed only afterwards.
    ~GetUserCfgProcTest() override { proxies_.stop(); }

    boost::filesystem::path configFile(const std::string& port)
    {
        const auto file = dir_.path() / "VLService.json";
        std::ofstream(file) << R"({"DBHost":"127.0.0.1","DBPort":")" << port << "\"}";
        return boost::filesystem::path(file.string());
    }

    void seed(const std::string& key, const std::string& value)
    {
        // Seeding uses a connection of its own, so the proxies under test play no part in
        // preparing the data.
        auto proxy = testdb::dbProxy(server_.port(), Ipc::DB::CFG_DB_NAME);
        auto ex = std::make_shared<testdb::DBExchange>();
        // An empty text from run() means success. A failed ASSERT leaves only seed(); the test
        // body goes on with the failure recorded.
        ASSERT_EQ(ex->run(*proxy, std::make_shared<Ipc::DB::SetCfgPart>(ex, key, parse(value))), "");
    }

    template <class X>
    std::shared_ptr<Outcome> read(DBProxies::HProxy& handle, const std::string& id, bool ownOnly)
    {
        // Both callbacks hold a share of the outcome, so a report that arrives after the test has
        // given up waiting still writes to live memory.
        auto outcome = std::make_shared<Outcome>();
        auto proc = std::make_shared<VLSvc::GetUserCfgProc<X>>(
            [outcome](std::unique_ptr<X> part) {
                std::lock_guard lock(outcome->mutex);
                ++outcome->results;
                // A part that serialises to nothing is stored as "", which lets a test tell
                // "nothing of its own" from a part with values.
                const json::Value out = part->serialize();
                outcome->part = out.isEmpty() ? "" : out.dump();
                outcome->cv.notify_all();
            },
            [outcome](const std::string& text) {
                std::lock_guard lock(outcome->mutex);
                ++outcome->errors;
                outcome->error = text;
                outcome->cv.notify_all();
            });
        proc->requestCfg(handle, Cfg::Id(id, false), ownOnly);
        return outcome;
    }

    // The order of these members matters: cfg_ is built from configFile(), which needs the
    // server's port and the folder, and proxies_ is built from cfg_.
    testdb::ScratchDBServer server_;
    testfs::TempDir dir_;
    VLSvc::Config cfg_;
    DBProxies proxies_;
};

// Keys name the node first and its ancestors after it, so "u=z/o=y/a=x" lies under "o=y/a=x", then
// "a=x", then the root with an empty id. For db_name the root has "rootdb", the account "acct" and
// the unit "unit"; the unit is nearest to the user, so "unit" wins.
TEST_F(GetUserCfgProcTest, APartIsBuiltFromTheNodeAndItsAncestorsNearestWinning)
{
    seed("app/", R"({"notes":"root","db_name":"rootdb"})");
    seed("app/a=x", R"({"db_name":"acct","retention_days":5})");
    seed("app/o=y/a=x", R"({"db_name":"unit"})");
    seed("app/u=z/o=y/a=x", R"({"descr":"Zed"})");
    seed("app/u=q/o=y/a=x", R"({"descr":"Q"})");  // a sibling: never read
    DBProxies::HProxy handle = proxies_.openCfgDB();

    auto inherited = read<Cfg::App>(handle, "u=z/o=y/a=x", false);
    ASSERT_TRUE(inherited->waitDone());
    const json::Value part = parse(inherited->part);
    // A value the node sets itself is plain, while one from an ancestor is wrapped with "inh" and
    // "v".
    EXPECT_EQ(part.asObject()["descr"].asString(), "Zed");
    EXPECT_EQ(part.asObject()["db_name"].dump(), R"({"inh":true,"v":"unit"})");
    EXPECT_EQ(part.asObject()["retention_days"].dump(), R"({"inh":true,"v":5})");
    EXPECT_EQ(part.asObject()["notes"].dump(), R"({"inh":true,"v":"root"})");

    // With ownOnly set the ancestors are left out, so only descr remains of the four values seen
    // above.
    auto own = read<Cfg::App>(handle, "u=z/o=y/a=x", true);
    ASSERT_TRUE(own->waitDone());
    EXPECT_EQ(own->part, R"({"descr":"Zed"})");

    // A node without a part of its own gets everything from above, marked inherited;
    // read as its own, it has nothing.
    auto bare = read<Cfg::App>(handle, "u=new/o=y/a=x", false);
    ASSERT_TRUE(bare->waitDone());
    EXPECT_EQ(parse(bare->part).asObject()["db_name"].dump(), R"({"inh":true,"v":"unit"})");
    // Only the two sibling users set descr, so nothing above u=new supplies it: the inherited
    // value is an empty string.
    EXPECT_EQ(parse(bare->part).asObject()["descr"].dump(), R"({"inh":true,"v":""})");
    auto bareOwn = read<Cfg::App>(handle, "u=new/o=y/a=x", true);
    ASSERT_TRUE(bareOwn->waitDone());
    EXPECT_EQ(bareOwn->part, "");
    // Counted after all four reads, so a second report from an earlier request has had time to
    // show up.
    for (const auto& o : std::vector<std::shared_ptr<Outcome>>{inherited, own, bare, bareOwn})
        EXPECT_EQ(o->results + o->errors, 1);
}

// Lists are joined instead of replaced: the user's own entry comes first, then the unit's, then
// the account's.
TEST_F(GetUserCfgProcTest, InheritedListsPutNearerAncestorsFirst)
{
    seed("presets/a=x", R"({"pack_presets":[{"name":"A"}]})");
    seed("presets/o=y/a=x", R"({"pack_presets":[{"name":"O"}]})");
    seed("presets/u=z/o=y/a=x", R"({"pack_presets":[{"name":"U"}]})");
    DBProxies::HProxy handle = proxies_.openCfgDB();
    auto outcome = read<Cfg::Presets>(handle, "u=z/o=y/a=x", false);
    ASSERT_TRUE(outcome->waitDone());
    const Cfg::Presets presets(parse(outcome->part), false);
    std::vector<std::string> names;
    for (const auto& p : presets.packPresets())
        names.push_back(p.value.name() + (p.value.name() == "U" ? "" : "(inherited)"));
    EXPECT_EQ(names, (std::vector<std::string>{"U", "O(inherited)", "A(inherited)"}));
}

TEST_F(GetUserCfgProcTest, FailuresReachTheErrorCallbackOnceAndTheResultNever)
{
    // A stored value of the wrong type on one ancestor.
    seed("app/a=x", R"({"db_name":5})");
    DBProxies::HProxy handle = proxies_.openCfgDB();
    auto unreadable = read<Cfg::App>(handle, "u=z/o=y/a=x", false);
    ASSERT_TRUE(unreadable->waitDone());

    // Every read fails: nobody listens where the database should be.
    const std::string deadPort = std::to_string(testnet::freeTcpPort());
    // The port was free a moment ago, so connecting to it is refused.
    DBProxies::HProxy dead = proxies_.getProxy(Ipc::HostPort("127.0.0.1", deadPort), Ipc::DB::CFG_DB_NAME, true);
    auto refused = read<Cfg::App>(dead, "u=z/o=y/a=x", false);
    ASSERT_TRUE(refused->waitDone());

    // A default-constructed handle that was never given a connection; the request must still
    // report through the error callback.
    DBProxies::HProxy none;
    auto unconnected = read<Cfg::App>(none, "a=x", false);
    ASSERT_TRUE(unconnected->waitDone());

    std::this_thread::sleep_for(300ms);  // room for a late second report
    for (const auto& o : std::vector<std::shared_ptr<Outcome>>{unreadable, refused, unconnected}) {
        EXPECT_EQ(o->results, 0);
        EXPECT_EQ(o->errors, 1);
    }
    EXPECT_NE(unreadable->error.find("Wrong type"), std::string::npos) << unreadable->error;
    EXPECT_FALSE(refused->error.empty());
}

} // namespace
