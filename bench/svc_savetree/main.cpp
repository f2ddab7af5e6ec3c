// bench_svc_savetree: a received tree of 2000 nodes with three parts each stored by the
// service's tree-storing conversation, which also erases 1000 stale parts afterwards,
// against the same 7000 SetCfgPart pipelined through one connection (Ipc::SvcProxy, the
// service's transport) to the same database server. Both sides are bound by the server's
// durable writes; they run in alternating rounds, each run after the same 1000 stale
// parts were stored again (not timed), and the figure is the median of the rounds' own
// ratios.
#include "bench/common/BenchCheck.h"
#include "bench/common/DBReplyWaiter.h"
#include "outside/libVLDB/CfgCmds.h"
#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "service/core/ProcessMemory.h"
#include "service/jobs/UpdateDBCfgProc.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kNodes = 2000;
constexpr int kStale = 1000;
constexpr int kRounds = 9;

std::string userId(int i) { return "u=user" + std::to_string(i) + "/a=bench"; }

json::Object part(const std::string& text) { return json::strToObject(text); }

// The tree as the operator sends it: the account and 1999 users, three parts each.
json::Array makeTree()
{
    auto node = [](const json::Array& id, int i) {
        json::Object node;
        node["id"] = id;
        node["app"] = part(R"({"m":0,"descr":"Node )" + std::to_string(i) + "\"}");
        node["reg"] = part(R"({"email":"user)" + std::to_string(i) + R"(@example.test"})");
        node["inet"] = part(R"({"proxy":"p)" + std::to_string(i) + "\"}");
        return node;
    };
    json::Object root = node(json::Array{"a=bench"}, 0);
    json::Array children;
    for (int i = 1; i < kNodes; ++i)
        children.push_back(node(json::Array{"u=user" + std::to_string(i), "a=bench"}, i));
    root["nodes"] = children;
    return json::Array{root};
}

std::string staleKey(int i) { return "po/" + userId(i); }

class Owner : public VLSvc::SvcStateChangeI {
public:
    const char* name() const override { return "Bench"; }
    void waitStopped() override {}
};

class SaveProc : public VLSvc::UpdateDBCfgProc {
public:
    SaveProc(const VLSvc::SvcStateChangeI& owner, VLSvc::DBProxies::HProxy& handle, json::Array tree)
        : UpdateDBCfgProc(owner, handle), tree_(std::move(tree))
    {
    }
    std::future<std::string> result() { return done_.get_future(); }

protected:
    void onIdsLoaded() override { saveTree(tree_); }
    void onDone(std::string text) override { done_.set_value(std::move(text)); }

private:
    json::Array tree_;
    std::promise<std::string> done_;
};

// Sends the commands through one connection at once and waits for every reply.
void pipeline(Ipc::SvcProxy& proxy, const std::vector<std::pair<std::string, json::Value>>& writes)
{
    auto waiter = std::make_shared<bench::DBReplyWaiter>();
    for (const auto& [key, value] : writes)
        proxy.sendCmd(std::make_shared<Ipc::DB::SetCfgPart>(waiter, key, value));
    for (std::size_t i = 0; i < writes.size(); ++i)
        waiter->wait();
}

struct Setup {
    Setup() : cfg(configFile()), proxies(cfg), tree(makeTree())
    {
        connection = testdb::dbProxy(db.port(), Ipc::DB::CFG_DB_NAME);
        // The same writes as the conversation makes, stale erasures last.
        const json::Object rootNode = tree.front().asObject();
        auto add = [this](const json::Object& node) {
            const std::string id = Cfg::CfgNodeId(node["id"]).asCfgId().str();
            for (const char* name : {"app", "reg", "inet"})
                bareWrites.emplace_back(std::string(name) + "/" + id, node[name]);
        };
        add(rootNode);
        for (const json::Value& child : rootNode["nodes"].asArray())
            add(child.asObject());
        for (int i = 1; i <= kStale; ++i)
            bareWrites.emplace_back(staleKey(i), json::NULL_VALUE);
    }

    boost::filesystem::path configFile()
    {
        const auto file = folder.path() / "VLService.json";
        std::ofstream(file) << R"({"DBHost":"127.0.0.1","DBPort":")" << db.port() << "\"}";
        return boost::filesystem::path(file.string());
    }

    void seedStale()
    {
        std::vector<std::pair<std::string, json::Value>> writes;
        writes.emplace_back("app/a=bench", part(R"({"m":0})"));
        for (int i = 1; i <= kStale; ++i)
            writes.emplace_back(staleKey(i), part(R"({"old":true})"));
        pipeline(*connection, writes);
    }

    double timeService()
    {
        seedStale();
        const auto start = std::chrono::steady_clock::now();
        auto handle = proxies.openCfgDB();
        auto proc = std::make_shared<SaveProc>(owner, handle, tree);
        auto result = proc->result();
        proc->requestIds();
        if (result.wait_for(std::chrono::seconds(120)) != std::future_status::ready || !result.get().empty())
            throw std::runtime_error("the tree was not stored");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double timeBare()
    {
        seedStale();
        const auto start = std::chrono::steady_clock::now();
        pipeline(*connection, bareWrites);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    testdb::ScratchDBServer db;
    testfs::TempDir folder;
    Owner owner;
    VLSvc::Config cfg;
    VLSvc::DBProxies proxies;
    json::Array tree;
    std::unique_ptr<Ipc::SvcProxy> connection;
    std::vector<std::pair<std::string, json::Value>> bareWrites;
};

void BM_SaveTree(benchmark::State& state)
{
    Setup setup;
    for (auto _ : state) {
        const bench::AlternatingTimes times =
            bench::alternateTimedRounds(kRounds, [&] { return setup.timeService(); }, [&] { return setup.timeBare(); });
        state.counters["svc_s_per_tree"] = times.firstPaired();
        state.counters["bare_s_per_tree"] = times.secondMedian;
    }
    setup.proxies.stop();
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_SaveTree", BM_SaveTree)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("svc_savetree", "BM_SaveTree/iterations:1/real_time", "svc_s_per_tree",
                              "bare_s_per_tree", 1.2);
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    // The service runs in this process, which is set up as the service's own.
    VLSvc::keepFreedMemoryForReuse();
    return bench::main(argc, argv);
}
