// The effective App and Profiles parts of a user with three ancestors (global root,
// account, unit), built the way the service builds them: each stored node text parsed,
// the node's own parts read, then each ancestor merged in from the topmost down. The
// baseline parses the same four texts with jansson and frees them.
#include "bench/common/BenchCheck.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/SmallParts.h"

#include <benchmark/benchmark.h>
#include <jansson.h>

#include <array>
#include <string>

namespace {

// Stored node texts, topmost ancestor first, the node itself last.
const std::array<std::string, 4>& nodeTexts()
{
    static const std::array<std::string, 4> texts = {
        R"({"app":{"db_host":"dbsrv:45678","retention_days":90,"show_ctrls":[1099511627775,16777215],)"
        R"("priority_delivery":1,"print_area":{"left":100,"top":100,"right":20900,"bottom":29600},)"
        R"("descr":"Global defaults","notes":"Set by the operator"},)"
        R"("profiles":{"vals":[{"name":"Standard"},{"name":"Registered","descrip":"Signed for"}]}})",
        R"({"app":{"db_name":"*","enfoce_dep":true,"enforce_po":true,"letter_deviation":1,)"
        R"("loose_letter_deviation":true,"max_letter_sheets":12,"dep_alias":"Cost centre"},)"
        R"("profiles":{"vals":[{"name":"Invoices","descrip":"Monthly invoices"},{"name":"Reminders"}]}})",
        R"({"app":{"ou_env_var":"SALES_OU","auto_save_preset":true,"clean_all":false},)"
        R"("profiles":{"vals":[{"name":"Sales letters","descrip":"Offers and quotes"}]}})",
        R"({"app":{"m":0,"edit_fields":true,"debug_view":0},)"
        R"("profiles":{"vals":[{"name":"Personal"}]}})",
    };
    return texts;
}

void BM_EffectiveParts(benchmark::State& state)
{
    const auto& texts = nodeTexts();
    for (auto _ : state) {
        const json::Object node = json::strToObject(texts[3]);
        Cfg::App app(node["app"], false);
        Cfg::Profiles profiles(node["profiles"], false);
        for (std::size_t i = 0; i < 3; ++i) {
            const json::Object ancestor = json::strToObject(texts[i]);
            app.deserializeParent(ancestor["app"], true);
            profiles.deserializeParent(ancestor["profiles"], true);
        }
        benchmark::DoNotOptimize(app);
        benchmark::DoNotOptimize(profiles);
    }
}

void BM_JanssonParse(benchmark::State& state)
{
    const auto& texts = nodeTexts();
    for (auto _ : state) {
        for (const std::string& text : texts) {
            json_error_t error;
            json_t* root = json_loadb(text.data(), text.size(), 0, &error);
            benchmark::DoNotOptimize(root);
            json_decref(root);
        }
    }
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_EffectiveParts", BM_EffectiveParts);
    benchmark::RegisterBenchmark("BM_JanssonParse", BM_JanssonParse);
    bench::addRatio("cfg_effective_parts", "BM_EffectiveParts", "BM_JanssonParse", 0.25);
    return true;
}();

} // namespace
