// The answer of CfgIdsForUser with 1000 entries, written to text and read back into the
// command, against raw jansson building, writing, parsing and reading the same entries
// (sorted by the same node-id order). Both sides run in alternating rounds.
#include "bench/common/BenchCheck.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "shared/foundation/Json.h"

#include <benchmark/benchmark.h>
#include <jansson.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 1000;
constexpr int kTripsPerRound = 20;
constexpr int kRounds = 15;

// The commands are constructed with a processor, but the trips call the serialising methods
// directly, so dispatch has nothing to do.
struct NullProcessor : Ipc::CmdProcessorVLSvcI {
    void dispatch(std::shared_ptr<Ipc::CmdI>) override {}
};

std::vector<Ipc::CfgIdsForUser::IdData> entries()
{
    std::vector<Ipc::CfgIdsForUser::IdData> list;
    for (int i = 0; i < kEntries; ++i) {
        // 7919 shares no factor with 1000, so each number from 0 to 999 comes up once, in
        // scattered order: 0, 919, 838 and so on. This gives the sort by id real work.
        const std::string n = std::to_string((i * 7919) % kEntries);
        list.push_back({Cfg::Id("u=user" + n + "/o=unit" + std::to_string(i % 13) + "/a=acme", false),
                        "Description of user " + n, i % 5 == 0, i % 3 == 0 ? "OU_" + n : std::string()});
    }
    return list;
}

class OurTrip {
public:
    // The reply is filled once, ahead of the timing; a trip then covers writing it to text and
    // reading it back.
    OurTrip() : served_(std::make_shared<NullProcessor>()), client_(std::make_shared<NullProcessor>())
    {
        for (auto& e : entries())
            served_.addToResp(std::move(e));
    }
    std::size_t once()
    {
        std::ostringstream os;
        os << served_.serializeResp();
        const std::string text = os.str();
        client_.deserializeResp(json::strToObject(text));
        return client_.resp().size();
    }

private:
    Ipc::CfgIdsForUser served_;
    Ipc::CfgIdsForUser client_;
};

class RawTrip {
public:
    RawTrip() : entries_(entries()) {}
    std::size_t once()
    {
        json_t* list = json_array();
        for (const auto& e : entries_) {
            json_t* o = json_object();
            // The _new calls take over the reference they are given, so the single json_decref of
            // root later frees the whole tree.
            json_object_set_new(o, "id", json_string(e.id.str().c_str()));
            json_object_set_new(o, "descr", json_string(e.descr.c_str()));
            // Optional fields are written only when set. On reading, a missing "disabled" counts
            // as false and a missing "ou_env_var" becomes an empty string.
            if (e.disabled)
                json_object_set_new(o, "disabled", json_true());
            if (!e.ouEnvVar.empty())
                json_object_set_new(o, "ou_env_var", json_string(e.ouEnvVar.c_str()));
            json_array_append_new(list, o);
        }
        json_t* root = json_object();
        json_object_set_new(root, "id_dtas", list);
        char* text = json_dumps(root, JSON_COMPACT | JSON_PRESERVE_ORDER);
        json_decref(root);

        json_error_t error;
        json_t* parsed = json_loads(text, 0, &error);
        std::free(text);
        std::vector<Ipc::CfgIdsForUser::IdData> read;
        json_t* items = json_object_get(parsed, "id_dtas");
        for (std::size_t i = 0; i < json_array_size(items); ++i) {
            json_t* o = json_array_get(items, i);
            // Null when the key is absent, and a std::string must not be built from null, hence
            // the fallback below.
            const char* ou = json_string_value(json_object_get(o, "ou_env_var"));
            read.push_back({Cfg::Id(json_string_value(json_object_get(o, "id")), false),
                            json_string_value(json_object_get(o, "descr")),
                            json_is_true(json_object_get(o, "disabled")), ou ? ou : ""});
        }
        // The items and strings read above are borrowed from this tree, so it is released only
        // after the loop.
        json_decref(parsed);
        std::sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return read.size();
    }

private:
    std::vector<Ipc::CfgIdsForUser::IdData> entries_;
};

void BM_CfgIdsForUserRoundTrip(benchmark::State& state)
{
    OurTrip ours;
    RawTrip raw;
    bench::AlternatingTimes m{};
    std::size_t sink = 0;
    // alternateRounds does the timing that counts: 15 rounds, each with 20 trips per side.
    for (auto _ : state)
        m = bench::alternateRounds(
            kRounds,
            [&] {
                for (int i = 0; i < kTripsPerRound; ++i)
                    sink += ours.once();
            },
            [&] {
                for (int i = 0; i < kTripsPerRound; ++i)
                    sink += raw.once();
            });
    benchmark::DoNotOptimize(sink);
    // Dividing by the paired time makes the ratio of the two counters the inverse of the paired
    // slowdown. With a raw median of 0.10 s and a slowdown of 1.25, ours is 20 / 0.125 = 160 trips
    // per second against 200, a ratio of 0.8.
    state.counters["ours_trips_per_s"] = kTripsPerRound / m.firstPaired();
    state.counters["raw_trips_per_s"] = kTripsPerRound / m.secondMedian;
}

// Initialising this constant registers the case and its figure before main starts; the value
// itself carries no meaning.
const bool registered = [] {
    benchmark::RegisterBenchmark("BM_CfgIdsForUserRoundTrip", BM_CfgIdsForUserRoundTrip)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // Iterations(1) and UseRealTime extend the run's name by "/iterations:1/real_time"; the
    // counters are looked up under that full name, so a change to either setting must be repeated
    // here.
    bench::addCounterRatio("cfgidsforuser_json_round_trip", "BM_CfgIdsForUserRoundTrip/iterations:1/real_time",
                           "ours_trips_per_s",
                           "raw_trips_per_s", 0.7);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::main(argc, argv); }
