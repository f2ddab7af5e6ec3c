// The configuration tree's two costs that grow with the data: the save delta of a node
// with many own presets (2,000 document and 2,000 mailing presets, 10 changed) against
// copying the same part once; and loading an item eight levels deep with nothing loaded
// (eight pipelined get-part requests) against one get-part round trip to the same
// VLService, in alternating rounds.
#include "bench/common/BenchCheck.h"
#include "bench/common/GuiPump.h"
#include "preview/config/tree/CfgPartInfNode.h"
#include "preview/config/tree/CfgPartProc.h"

#include "tests/support/capture/ServiceProcess.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <optional>

namespace {

constexpr int kPresets = 2000;
constexpr int kChanged = 10;
constexpr int kLevels = 8; // the root and seven nodes below it
constexpr int kLoadsPerRound = 20;
constexpr int kRounds = 15;

Cfg::Presets manyPresets()
{
    json::Array docs;
    json::Array mailings;
    for (int i = 0; i < kPresets; ++i) {
        const std::string n = std::to_string(i);
        docs.push_back(json::strToObject(R"({"order": )" + n + R"(, "match": "T)" + n + R"(.*", "pack_preset": "M)" + n +
                                         R"(", "name": "doc )" + n + R"(", "description": "a document preset"})"));
        mailings.push_back(json::strToObject(R"({"name": "M)" + n + R"(", "title": "mailing )" + n + R"("})"));
    }
    json::Object part;
    part["extract_presets"] = docs;
    part["pack_presets"] = mailings;
    return Cfg::Presets(json::Value(part), false);
}

struct PresetsFixture {
    PresetsFixture() : item(CfgItemPath("presets", "a=acme"), nullptr)
    {
        item.setPart(std::make_unique<Cfg::Presets>(manyPresets()));
        for (int i = 0; i < kChanged; ++i) {
            item.part->extractPresets().elems[i * 97].value.setDescription("changed");
            item.part->packPresets().elems[i * 101].value.setTitle("changed");
        }
    }
    PresetsItem item;
};

PresetsFixture& presets()
{
    static PresetsFixture fixture;
    return fixture;
}

void BM_SaveDelta(benchmark::State& state)
{
    for (auto _ : state) {
        Cfg::Presets delta = presets().item.makeSaveDelta();
        if (delta.extractPresets().size() != kChanged || delta.packPresets().size() != kChanged)
            state.SkipWithError("the delta does not hold the changed presets");
        benchmark::DoNotOptimize(delta);
    }
}

void BM_CopyPresets(benchmark::State& state)
{
    for (auto _ : state) {
        Cfg::Presets copy = *presets().item.part;
        benchmark::DoNotOptimize(copy);
    }
}

// The ids of the chain: the root, a=acme, then units, the user last.
std::vector<std::string> chainIds()
{
    std::vector<std::string> ids{"", "a=acme"};
    std::string id = "a=acme";
    for (int level = 2; level < kLevels - 1; ++level) {
        id = "o=l" + std::to_string(level) + "/" + id;
        ids.push_back(id);
    }
    ids.push_back("u=ann/" + id);
    return ids;
}

std::string chainFixture()
{
    std::string nodes;
    int n = 0;
    for (const std::string& id : chainIds())
        nodes += std::string(nodes.empty() ? "" : ",") + "\"" + id + R"(": {"inet": {"submitted_alarm_hours": )" +
                 std::to_string(++n) + "}}";
    return R"({"svc_registered": true, "nodes": {)" + nodes + "}}";
}

struct Owner {};

class OneReply : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>, public CmdProcGuiErrorI {
public:
    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(Ipc::GetInetCfg&) override { answered = true; }
    bool onGuiError(std::shared_ptr<Ipc::CmdI>, const std::string&) override
    {
        failed = answered = true;
        return false;
    }
    bool answered = false;
    bool failed = false;
};

// The seeded service, the program's connection to it, and the two ways to ask it.
class ServiceChain {
public:
    ServiceChain()
        : svc_(capturetest::ServicePrograms{VL_SERVICE_PATH, VL_VLDEMO_PATH}, dbPort(), chainFixture()),
          ids_(chainIds())
    {
        const boost::filesystem::path file = Proxies::cfgFilePath();
        boost::filesystem::create_directories(file.parent_path());
        std::ofstream(file.string()) << R"({"vlsvc_host": "127.0.0.1:)" << svc_.port() << R"("})";
        Proxies::inst().init(ids_.back(), "ann");
        // Connected before anything is timed.
        loadChain();
        roundTrips(1);
    }
    ~ServiceChain() { Proxies::inst().reset(false); }

    // A new tree with nothing loaded, and its deepest Inet item loaded.
    void loadChain()
    {
        auto root = std::make_shared<CfgPartInfNode>(CfgItemPath("app", Cfg::Id(std::string(), false)), nullptr);
        CfgPartInfNode* node = root.get();
        node->addItem<InetItem>();
        for (std::size_t i = 1; i < ids_.size(); ++i) {
            node->children.push_back(std::make_shared<CfgPartInfNode>(CfgItemPath("app", ids_[i]), node));
            node = node->children.back().get();
            node->addItem<InetItem>();
        }
        Owner owner;
        auto loader = std::make_shared<CfgPartProc<InetItem, Owner>>(&owner);
        bool done = false;
        loader->requestPart(*node->inet, [&] { done = true; });
        pump_.until(done, "the deep item did not load within 10 s");
        failed = failed || !root->inet->part;
    }
    // count get-part requests of the chain's nodes, deepest first, sent at once.
    void roundTrips(int count)
    {
        std::vector<std::shared_ptr<OneReply>> replies;
        for (int k = 0; k < count; ++k) {
            replies.push_back(std::make_shared<OneReply>());
            Proxies::inst().vlSvcProxy().sendCmd(std::make_shared<Ipc::GetInetCfg>(
                replies.back(), Cfg::Id(ids_[ids_.size() - 1 - k], false), Ipc::Inherited::Exclude));
        }
        for (const auto& reply : replies) {
            pump_.until(reply->answered, "no get-part reply within 10 s");
            failed = failed || reply->failed;
        }
    }

    bool failed = false;

private:
    std::string dbPort()
    {
        testdb::DBServerProcess::writeConfig(dbData_.path());
        db_.emplace(dbData_.path());
        return db_->port();
    }

    qtmfc::AppBase app_;
    testfs::TempDir dbData_;
    std::optional<testdb::DBServerProcess> db_;
    capturetest::ServiceProcess svc_;
    std::vector<std::string> ids_;
    bench::GuiPump pump_;
};

// baselineRequests: how many pipelined get-part requests the other side sends.
void loadAgainst(benchmark::State& state, int baselineRequests)
{
    ServiceChain chain;
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(
            kRounds,
            [&] {
                for (int i = 0; i < kLoadsPerRound; ++i)
                    chain.loadChain();
            },
            [&] {
                for (int i = 0; i < kLoadsPerRound; ++i)
                    chain.roundTrips(baselineRequests);
            });
    if (chain.failed)
        state.SkipWithError("a load failed");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["baseline_s"] = m.secondMedian;
}

// Against one get-part round trip: what a deep item costs over a loaded parent's.
void BM_LoadDeepItem(benchmark::State& state) { loadAgainst(state, 1); }
// Against the same eight requests sent bare on the same connection: the loader's own share.
void BM_LoadDeepItemVsBare(benchmark::State& state) { loadAgainst(state, kLevels); }

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_SaveDelta", BM_SaveDelta)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_CopyPresets", BM_CopyPresets)->Unit(benchmark::kMicrosecond);
    bench::addSlowdown("cfg_tree_presets_save_delta", "BM_SaveDelta", "BM_CopyPresets", 10.0);
    benchmark::RegisterBenchmark("BM_LoadDeepItem", BM_LoadDeepItem)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("cfg_tree_load_eight_levels", "BM_LoadDeepItem/iterations:1/real_time", "ours_s",
                              "baseline_s", 2.0);
    benchmark::RegisterBenchmark("BM_LoadDeepItemVsBare", BM_LoadDeepItemVsBare)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("cfg_tree_load_eight_levels_vs_bare", "BM_LoadDeepItemVsBare/iterations:1/real_time",
                              "ours_s", "baseline_s", 1.3);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::offscreenGuiMain(argc, argv, "bench_cfg_tree"); }
