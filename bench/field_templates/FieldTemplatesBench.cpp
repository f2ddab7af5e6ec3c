// extractField with each template's field on zone texts of 1, 16 and 64 KiB, against a
// bare boost::u32regex_search of the same expression on the same text; and the growth of
// the letter-start template's time with the text.
#include "bench/common/BenchCheck.h"
#include "preview/wizard/zones/FieldTemplates.h"

#include <benchmark/benchmark.h>
#include <boost/regex/icu.hpp>

#include <string>
#include <vector>

namespace {

constexpr int SIZES_KIB[] = {1, 16, 64};

// A letter's text of about that size with every template's marker in its middle and the
// redaction tag at its start.
std::string zoneText(int kib)
{
    const std::size_t size = static_cast<std::size_t>(kib) * 1024;
    std::string half;
    while (half.size() < size / 2)
        half += "Dear customer, thank you for your order of 12 items dated 05/03/2024.\n";
    const std::string markers = "Email: ann@example.org\nFax: +44 20 7946 0000\nSms: +44 7700 900000\n"
                                "Ref: AB-1234\npagecount: 3\n__letterstartmark__\n";
    return "tag " + half + markers + half;
}

std::string label(int choice, int kib)
{
    return FieldTemplates::makeField(choice).name() + "_" + std::to_string(choice) + "/" + std::to_string(kib) +
           "KiB";
}

void ours(benchmark::State& state, int choice, int kib)
{
    const Cfg::ExtractField field = FieldTemplates::makeField(choice);
    std::string zone = zoneText(kib);
    // A measurer keeps the zone text as it is, so every round searches the same text.
    const Cfg::ExtractField::WidthMeasurer measurer = [](std::size_t, std::size_t length) { return length; };
    // The field compiles its expression on first use; the baseline compiles before its loop.
    field.extractField(zone, measurer);
    for (auto _ : state) {
        auto value = field.extractField(zone, measurer);
        benchmark::DoNotOptimize(value);
    }
}

void bare(benchmark::State& state, int choice, int kib)
{
    const boost::u32regex re =
        boost::make_u32regex(FieldTemplates::makeField(choice).strRegex(), boost::regex_constants::perl);
    const std::string zone = zoneText(kib);
    for (auto _ : state) {
        boost::match_results<std::string::const_iterator> m;
        std::string value;
        try {
            if (boost::u32regex_search(zone, m, re))
                value = m["VAL"].str();
        } catch (const std::exception&) {
        }
        benchmark::DoNotOptimize(value);
    }
}

const bool registered = [] {
    for (int choice = 0; choice < FieldTemplates::COUNT; ++choice) {
        // "Custom" has no expression to search with.
        if (FieldTemplates::makeField(choice).strRegex().empty())
            continue;
        for (int kib : SIZES_KIB) {
            const std::string name = label(choice, kib);
            benchmark::RegisterBenchmark(("BM_Template/" + name).c_str(), ours, choice, kib);
            benchmark::RegisterBenchmark(("BM_BareSearch/" + name).c_str(), bare, choice, kib);
            bench::addSlowdown("template_" + name, "BM_Template/" + name, "BM_BareSearch/" + name, 1.3);
        }
    }
    const int letterStart = FieldTemplates::LETTER_START_MARK;
    bench::addSlowdown("letter_start_64KiB_over_1KiB", "BM_Template/" + label(letterStart, 64),
                       "BM_Template/" + label(letterStart, 1), 100);
    return true;
}();

} // namespace
