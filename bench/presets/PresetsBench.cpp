// Presets::findMatch over 200 document presets whose last one matches, against a loop
// of the same 200 precompiled case-insensitive whole matches; DelayInfo's time points
// against one raw mktime per call.
#include "bench/common/BenchCheck.h"
#include "servicelib/cfg/DelayInfo.h"
#include "servicelib/cfg/Presets.h"

#include <benchmark/benchmark.h>
#include <boost/regex/icu.hpp>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int PRESET_COUNT = 200;
const char* const TITLE = "Quarterly statement 2024-Q1 for ACME Trading Ltd.pdf";

// Patterns that all fail on TITLE except the last, the catch-all.
std::string pattern(int i)
{
    // The last pattern matches any one-line title. Both sides therefore have to go through the 199
    // failing ones before they find it.
    if (i == PRESET_COUNT - 1)
        return ".*";
    // TITLE does not start with "Invoice", so a whole match fails. The \b ends the number: pattern
    // 1 would not accept "Invoice 12.pdf".
    return "Invoice " + std::to_string(i) + R"(\b.*\.pdf)";
}

json::Value presetsPart()
{
    json::Array extract;
    // The order value rises with the index, which puts the catch-all last. All entries name the
    // one pack preset defined below.
    for (int i = 0; i < PRESET_COUNT; ++i)
        extract.push_back(json::Object{{"match", pattern(i)}, {"order", i}, {"pack_preset", "M"}});
    json::Array packs;
    packs.push_back(json::Object{{"name", "M"}});
    return json::Object{{"extract_presets", extract}, {"pack_presets", packs}};
}

void BM_FindMatch(benchmark::State& state)
{
    // Constructed outside the loop, so only the search is timed and not the reading of the
    // configuration.
    const Cfg::Presets presets(presetsPart(), false);
    const std::string title = TITLE;
    for (auto _ : state) {
        auto match = presets.findMatch(title);
        benchmark::DoNotOptimize(&match.first);
    }
}

void BM_RawMatchLoop(benchmark::State& state)
{
    std::vector<boost::u32regex> res;
    // The patterns are compiled before the loop, so the comparison is about matching alone.
    for (int i = 0; i < PRESET_COUNT; ++i)
        res.push_back(boost::make_u32regex(pattern(i), boost::regex_constants::perl | boost::regex_constants::icase));
    const std::string title = TITLE;
    for (auto _ : state) {
        int found = -1;
        // Stops at the first hit, which here is index 199 after 200 attempts.
        for (int i = 0; i < PRESET_COUNT && found < 0; ++i)
            if (boost::u32regex_match(title, res[static_cast<std::size_t>(i)]))
                found = i;
        benchmark::DoNotOptimize(found);
    }
}

std::tm benchNow()
{
    // Sets the zone for the whole process, so the result does not depend on the machine's own.
    // tzset() comes before localtime_r, which need not read TZ again by itself.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const std::time_t t = 1710320400; // 2024-03-13 10:00 local
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

void BM_SchedulePoints(benchmark::State& state)
{
    const std::tm now = benchNow();
    Cfg::DelayInfo d;
    d.setDaysInWeek({1, 3, 5});
    // Minutes since midnight: 8:00, 12:00 and 17:00. The fixed time of 10:00 is minute 600 and
    // lies between the first two, so there are points on both sides of it.
    d.setMinutesInDay({480, 720, 1020});
    // Alternates between the next and the last point, so the figure is the average of both
    // directions.
    bool next = true;
    for (auto _ : state) {
        const std::int64_t point = next ? d.nextSubmitTimePoint(now) : d.lastSubmitTimePoint(now);
        next = !next;
        benchmark::DoNotOptimize(point);
    }
}

void BM_RawMktime(benchmark::State& state)
{
    const std::tm now = benchNow();
    for (auto _ : state) {
        // mktime rewrites the structure it is given, so each pass starts from a fresh copy.
        std::tm t = now;
        t.tm_sec = 0;
        // A negative value lets mktime work out by itself whether daylight saving time applies.
        t.tm_isdst = -1;
        const std::time_t point = std::mktime(&t);
        benchmark::DoNotOptimize(point);
    }
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_FindMatch", BM_FindMatch);
    benchmark::RegisterBenchmark("BM_RawMatchLoop", BM_RawMatchLoop);
    benchmark::RegisterBenchmark("BM_SchedulePoints", BM_SchedulePoints);
    benchmark::RegisterBenchmark("BM_RawMktime", BM_RawMktime);
    // Both names must be registered exactly as written here, since the ratio is formed from their
    // results.
    bench::addRatio("find_match_200", "BM_FindMatch", "BM_RawMatchLoop", 0.8);
    bench::addRatio("schedule_time_points", "BM_SchedulePoints", "BM_RawMktime", 0.25);
    return true;
}();

} // namespace
