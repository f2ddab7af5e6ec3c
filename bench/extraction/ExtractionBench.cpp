// extractField with its cached expression on a 4 KiB zone text, against a search with
// the same precompiled expression; ExtractPreset::match against a whole match with the
// same precompiled, case-insensitive pattern.
#include "bench/common/BenchCheck.h"
#include "servicelib/cfg/ExtractField.h"
#include "servicelib/cfg/ExtractPreset.h"

#include <benchmark/benchmark.h>
#include <boost/regex/icu.hpp>

#include <string>

namespace {

const char* const EXTRACT_EXPR = R"(^Invoice number:\h*(?<VAL>\d+))";
const char* const TITLE_PATTERN = R"(Invoice.*\.pdf)";
const char* const TITLE = "INVOICE 2024-0042 for ACME Trading Ltd, March delivery.pdf";

// About 4 KiB of letter text with the value on its last lines.
const std::string& zoneText()
{
    static const std::string text = [] {
        std::string t;
        while (t.size() < 4000)
            t += "Dear customer, thank you for your order of 12 items dated 05/03/2024.\n";
        return t + "Invoice number: 4711\nTotal: 99.50\n";
    }();
    return text;
}

void BM_ExtractField(benchmark::State& state)
{
    const Cfg::ExtractField field(json::Object{{"name", "invoice"}, {"value_extract", EXTRACT_EXPR}});
    std::string zone = zoneText();
    // A measurer keeps the zone text as it is, so every round searches the same text.
    const Cfg::ExtractField::WidthMeasurer measurer = [](std::size_t, std::size_t length) { return length; };
    for (auto _ : state) {
        auto value = field.extractField(zone, measurer);
        benchmark::DoNotOptimize(value);
    }
}

void BM_RawSearch(benchmark::State& state)
{
    const boost::u32regex re = boost::make_u32regex(std::string(EXTRACT_EXPR), boost::regex_constants::perl);
    const std::string& zone = zoneText();
    for (auto _ : state) {
        boost::match_results<std::string::const_iterator> m;
        const bool found = boost::u32regex_search(zone, m, re);
        std::string value = found ? m["VAL"].str() : std::string();
        benchmark::DoNotOptimize(value);
    }
}

void BM_PresetMatch(benchmark::State& state)
{
    Cfg::ExtractPreset preset;
    preset.setRegex(TITLE_PATTERN);
    const std::string title = TITLE;
    for (auto _ : state) {
        bool matched = preset.match(title);
        benchmark::DoNotOptimize(matched);
    }
}

void BM_RawMatch(benchmark::State& state)
{
    const boost::u32regex re = boost::make_u32regex(std::string(TITLE_PATTERN),
                                                    boost::regex_constants::perl | boost::regex_constants::icase);
    const std::string title = TITLE;
    for (auto _ : state) {
        bool matched = boost::u32regex_match(title, re);
        benchmark::DoNotOptimize(matched);
    }
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_ExtractField", BM_ExtractField);
    benchmark::RegisterBenchmark("BM_RawSearch", BM_RawSearch);
    benchmark::RegisterBenchmark("BM_PresetMatch", BM_PresetMatch);
    benchmark::RegisterBenchmark("BM_RawMatch", BM_RawMatch);
    bench::addRatio("extract_field_cached", "BM_ExtractField", "BM_RawSearch", 0.8);
    bench::addRatio("preset_match_cached", "BM_PresetMatch", "BM_RawMatch", 0.8);
    return true;
}();

} // namespace
