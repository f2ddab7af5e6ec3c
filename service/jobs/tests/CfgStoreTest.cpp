/*
 * Runs the job that replaces the stored configuration tree against a real database server, and
 * checks the resulting parts, the order of writes and erasures, and the text the job ends with.
 * The job works asynchronously: requestIds() starts it, onIdsLoaded() hands over the tree, and
 * onDone() wakes the test thread blocked in waitDone(). The fixture's store() wraps that sequence
 * into one blocking call. Write order is read from the database server's log, so tests compare
 * against a count taken before the run.
 */
#include "service/core/tests/OwnLog.h"
#include "service/jobs/UpdateDBCfgProc.h"
#include "service/jobs/tests/CfgSyncWorld.h"
#include "servicelib/cfg/App.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Stores the given tree once the stored keys are known and records how it ended.
class StoreProc : public VLSvc::UpdateDBCfgProc {
public:
    StoreProc(const VLSvc::SvcStateChangeI& owner, VLSvc::DBProxies::HProxy& handle, json::Array tree)
        : UpdateDBCfgProc(owner, handle), tree_(std::move(tree))
    {
    }

    // The text of the end and how many ends there were, after the first end (or 10 s).
    std::pair<std::string, int> waitDone()
    {
        std::unique_lock lock(mutex_);
        // The predicate also covers an end that came before this wait began. On a timeout the
        // result is an empty text with 0 ends. Success has an empty text too, so only the count
        // tells them apart.
        cv_.wait_for(lock, 10s, [this] { return ends_ > 0; });
        // A second end would come right after the first.
        cv_.wait_for(lock, 200ms, [this] { return ends_ > 1; });
        return {text_, ends_};
    }
    bool idsLoaded() const { return idsLoaded_; }
    Cfg::Id root() const { return root_; }

protected:
    void onIdsLoaded() override
    {
        // Both values are set before saveTree(), so they are in place when the save ends and the
        // test reads them after waitDone(). If the job ends before the keys are known, idsLoaded_
        // stays false.
        idsLoaded_ = true;
        root_ = rootIdInDB();
        saveTree(tree_);
    }
    void onDone(std::string text) override
    {
        // Text and count change under one lock, so the waiter cannot see an end without its text.
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
        ++ends_;
        cv_.notify_all();
    }

private:
    json::Array tree_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string text_;
    int ends_ = 0;
    bool idsLoaded_ = false;
    Cfg::Id root_;
};

// The order of the members matters: the constructor writes the configuration file from db_ and
// dir_, then builds cfg_ from that file and proxies_ from cfg_. The destructor stops the proxies
// while the database server member still exists.
class CfgStoreTest : public testing::Test, private OwnLog {
protected:
    CfgStoreTest() : cfg_(db_.configFile(dir_)), proxies_(cfg_) {}
    ~CfgStoreTest() override { proxies_.stop(); }

    // Runs one job to its end and returns its text and number of ends. A test that also needs
    // root() or idsLoaded() passes procOut, which keeps the job alive after the call.
    std::pair<std::string, int> store(const std::string& tree, std::shared_ptr<StoreProc>* procOut = nullptr)
    {
        auto handle = proxies_.openCfgDB();
        auto proc = std::make_shared<StoreProc>(owner_, handle, json::strToArray(tree));
        proc->requestIds();
        auto outcome = proc->waitDone();
        if (procOut)
            *procOut = proc;
        return outcome;
    }

    cfgsync::CfgDB db_;
    testfs::TempDir dir_;
    cfgsync::Owner owner_;
    VLSvc::Config cfg_;
    VLSvc::DBProxies proxies_;
};

TEST_F(CfgStoreTest, ReplacesTheTreeAndErasesStalePartsOnlyAfterEveryWrite)
{
    // The service record must survive, app/a=acme is overwritten, and the inet part and the part
    // of u=old have no counterpart in the new tree, which makes them stale.
    db_.seed("#vlsvc_cfg", R"({"node_id":5})");
    db_.seed("app/a=acme", R"({"m":1,"descr":"old"})");
    db_.seed("inet/a=acme", R"({"x":1})");
    db_.seed("reg/u=old/a=acme", R"({"email":"old@example.test"})");
    // Seeding goes through the same server log, so this count is needed to cut those entries off
    // later.
    const std::size_t seeded = db_.writes().size();

    std::shared_ptr<StoreProc> proc;
    // The "ignored" section must leave no trace: the key list below has no part for it. The preset
    // orders 5, 1, 1 test both the sorting and its stability.
    const auto [text, ends] = store(R"([{"id":["a=acme"],"app":{"descr":"Acme"},"ignored":{"a":1},
        "presets":{"extract_presets":[{"match":"a","order":5,"name":"five"},{"match":"b","order":1,"name":"first"},
                                      {"match":"c","order":1,"name":"second"}]},
        "nodes":[{"id":["u=joe","a=acme"],"app":{"m":1,"descr":"Joe"},"reg":{"email":"joe@example.test"}},
                 {"id":["o=sales","a=acme"]}]}])",
                                    &proc);
    EXPECT_EQ(text, "");
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(proc->root().str(), "a=acme");

    EXPECT_EQ(db_.keys(), (std::vector<std::string>{"#vlsvc_cfg", "app/a=acme", "app/o=sales/a=acme",
                                                    "app/u=joe/a=acme", "presets/a=acme", "reg/u=joe/a=acme"}));
    // "m" added only where missing; a node without "app" gets the default App.
    EXPECT_EQ(json::strToObject(db_.part("app/a=acme"))["m"].asInt(), 0);
    EXPECT_EQ(json::strToObject(db_.part("app/u=joe/a=acme"))["m"].asInt(), 1);
    // The expected text is built from a default App instead of being spelled out, so the check
    // follows any change of the defaults.
    std::string defaultApp;
    json::appendCompact(defaultApp, Cfg::App().serialize().asObject());
    EXPECT_EQ(db_.part("app/o=sales/a=acme"), defaultApp);
    EXPECT_EQ(db_.part("#vlsvc_cfg"), R"({"node_id":5})");

    // Presets of order 5, 1, 1 stored as 1, 1, 5, the two 1s in received order.
    const json::Array presets = json::strToObject(db_.part("presets/a=acme"))["extract_presets"].asArray();
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[0].asObject()["name"].asString(), "first");
    EXPECT_EQ(presets[1].asObject()["name"].asString(), "second");
    EXPECT_EQ(presets[2].asObject()["name"].asString(), "five");

    // Depth first, then the two stale parts, never before the last write.
    std::vector<std::string> writes = db_.writes();
    writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(seeded));
    // Five stores and two erasures. This has to be an ASSERT, since the ranges below reach to
    // begin() + 5 and would run past the end of a shorter list.
    ASSERT_EQ(writes.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + 5),
              (std::vector<std::string>{"+app/a=acme", "+presets/a=acme", "+app/u=joe/a=acme", "+reg/u=joe/a=acme",
                                        "+app/o=sales/a=acme"}));
    // The stores are compared in sequence, but the erasures are sorted first, because their order
    // among themselves is not part of the rule.
    std::vector<std::string> erased(writes.begin() + 5, writes.end());
    std::sort(erased.begin(), erased.end());
    EXPECT_EQ(erased, (std::vector<std::string>{"-inet/a=acme", "-reg/u=old/a=acme"}));
}

// Comparing the dumped text also shows that an entry without "match" and the unrelated member "x"
// come through unchanged.
TEST(CfgStoreRules, SortedPresetsAreStoredAsReceived)
{
    const std::string presets = R"({"extract_presets":[{"match":"a","order":1,"name":"one"},{"order":2,"name":"two"}],"x":7})";
    EXPECT_EQ(VLSvc::storedPresets(json::strToObject(presets)).dump(), json::strToObject(presets).dump());
}

TEST_F(CfgStoreTest, NothingStoredEndsWithoutAWrite)
{
    // Only the service record: no configuration either.
    for (bool withRecord : {false, true}) {
        SCOPED_TRACE(withRecord);
        if (withRecord)
            db_.seed("#vlsvc_cfg", R"({"node_id":5})");
        // Taken after the seeding, so the write of the service record in the second round is not
        // counted against the job.
        const std::size_t before = db_.writes().size();
        std::shared_ptr<StoreProc> proc;
        const auto [text, ends] = store(R"([{"id":["a=acme"]}])", &proc);
        EXPECT_EQ(text, "No configuration found");
        EXPECT_EQ(ends, 1);
        // The job ends before onIdsLoaded(), so the tree is never handed over for saving.
        EXPECT_FALSE(proc->idsLoaded());
        EXPECT_EQ(db_.writes().size(), before);
    }
}

TEST_F(CfgStoreTest, StopOrLostDatabaseEndsOnceWithoutWrites)
{
    db_.seed("app/a=acme", R"({"m":0})");
    // The flag is set before the job starts, so the run must end without touching the stored part.
    owner_.requestStop();
    const std::size_t before = db_.writes().size();
    EXPECT_EQ(store(R"([{"id":["a=acme"]}])"), (std::pair<std::string, int>{"Service stopping", 1}));
    EXPECT_EQ(db_.writes().size(), before);

    // The server gone: the read of the keys fails.
    db_.server.reset();
    // The owner's stop flag is still set here, yet the failed read decides the text, not the stop.
    EXPECT_EQ(store(R"([{"id":["a=acme"]}])"), (std::pair<std::string, int>{"Failed to get configuration from DB", 1}));
}

} // namespace
