// Robustness of the preset and extracted-value readers against random JSON shaped like
// real presets: only the wrapper's or the regex library's errors come out, a preset that
// reads once writes the same text after a second read, and every field it holds can
// extract from a zone text. The generator is seeded, so a failure repeats.
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/tests/CfgTestUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using cfgtest::text;

namespace {

constexpr int kRounds = 400;

// Every choice comes from one engine, so adding or reordering a pick() call changes all the inputs
// after it. The distribution's algorithm is left to the standard library, so a seed repeats a run
// only with the same library.
class Mutator {
public:
    explicit Mutator(std::uint32_t seed) : gen_(seed) {}

    // Returns 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }

    json::Value any()
    {
        switch (pick(7)) {
        case 0:
            return json::NULL_VALUE;
        case 1:
            return json::Value(pick(2) == 0);
        case 2:
            // Shifts the engine's unsigned 32-bit output down by 2^31, which covers the whole
            // signed range from -2147483648 to 2147483647.
            return json::Value(static_cast<long long>(gen_()) - (1LL << 31));
        // Gives fractions from -3 up to about 11.14, so negative limits occur as well.
        case 3:
            return json::Value(pick(100) / 7.0 - 3);
        case 4:
            return json::Array{json::Value(text())};
        case 5:
            return json::Object{{"name", text()}};
        default:
            return json::Value(text());
        }
    }

    std::string text()
    {
        // Joined at random, the pieces make both valid and broken patterns: "(?<VAL>", ".*" and
        // ")" form a group, while the first alone does not compile. The accented letter is kept
        // whole, so the text stays valid UTF-8.
        static const char* fragments[] = {"", "a", "1", "/", "(?<VAL>", ")", ".*", "\\d", "[", "Mar", " ", "\xc3\xa9",
                                       "(?<day>\\d+)", "(?<month>\\w+)", "12", ",", "-"};
        std::string s;
        for (int n = pick(5); n > 0; --n)
            s += fragments[pick(static_cast<int>(std::size(fragments)))];
        return s;
    }

    // Same shape as the sample with members dropped, replaced or varied at random.
    json::Value like(const json::Value& sample)
    {
        // Applies at every level of the recursion, including the top, so callers must check that
        // they still got an object or array.
        if (pick(25) == 0)
            return any();
        if (sample.isObject()) {
            json::Object obj;
            for (const auto& [key, member] : sample.asObject()) {
                // Drops about one member in six, and required ones are not spared.
                if (pick(6) != 0)
                    obj.setAt(key, like(member));
            }
            return obj;
        }
        if (sample.isArray()) {
            json::Array arr;
            const json::Array& items = sample.asArray();
            // Takes up to three elements with repetition, so zones and fields can appear twice or
            // out of order. The check for an empty array keeps pick() from being called with 0.
            for (int n = items.empty() ? 0 : pick(4); n > 0; --n)
                arr.push_back(like(items[static_cast<std::uint64_t>(pick(static_cast<int>(items.size())))]));
            return arr;
        }
        if (sample.isString())
            return pick(2) == 0 ? sample : json::Value(text());
        // Small values from -2 to 6 reach valid enum-like numbers as well as negative ones.
        if (sample.isInt())
            return json::Value(static_cast<long long>(pick(9)) - 2);
        return sample;
    }

private:
    std::mt19937 gen_;
};

const json::Object& samplePreset()
{
    // Parsed once and shared. In this raw string \\d is a JSON escape that reaches the regex as
    // \d.
    static const json::Object sample = json::strToObject(R"j({"match":"Inv.*","order":3,"name":"n","type":1,
        "max_line_distance":2.5,"skip_images":true,"last_used":5,"zones":[
        {"name":"z","location":{"left":1,"top":2,"right":3,"bottom":4},"most_probable_point":{"x":5,"y":6},
         "combine_blocks":1,"restrict_to_location":2,"fields":[
           {"name":"ref","value_extract":"^ref:(?<VAL>.*)$","priority":0,"default_value":"x","mark":1},
           {"name":"n","value_extract":"n=(?<VAL>\\d+)","value_type":1,"value_min":"1","value_max":99},
           {"name":"r","value_extract":"r=(?<VAL>\\S+)","value_type":2,"value_min":0.5,"default_value":"1.5"},
           {"name":"d","value_extract":"d=(?<VAL>\\S+)","value_type":3,"value_min":"1/1/2000",
            "value_match":"(?<day>\\d+)/(?<month>\\w+)/(?<year>\\d+)","default_value":"2/Mar/2024"},
           {"name":"Postal","value_extract":"(?<VAL>.+)","priority":1,"width":50,"ignore_on_group":6}]}]})j");
    return sample;
}

// Returns true for any caught exception, so the caller skips the round, but records a test failure
// if the type is not an expected one. The handler for std::exception must stay last, since it
// would also catch runtime_error.
template <typename F>
bool failsCleanly(F&& f, const json::Value& input)
{
    try {
        f();
        return false;
    } catch (const json::Exc&) {
    } catch (const std::runtime_error&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected " << e.what() << " for " << text(input);
    }
    return true;
}

} // namespace

// Reading, writing and extracting share one guarded call, so a pattern that fails only during
// extraction also drops the round from the count.
TEST(ExtractRandomJson, PresetsReadWriteAndExtract)
{
    Mutator random(20261217);
    int read = 0;
    for (int round = 0; round < kRounds; ++round) {
        const json::Value input = random.like(samplePreset());
        if (!input.isObject())
            continue;
        std::string first;
        const bool failed = failsCleanly(
            [&] {
                const Cfg::ExtractPreset preset(input.asObject());
                first = text(preset.serialize());
                for (const Cfg::ExtractZone& zone : preset.zones()) {
                    for (const Cfg::ExtractField& field : zone.fields()) {
                        // Has a line for the ref, n, r and d patterns of the sample, so fields
                        // that survive unchanged do extract a value and reach validate(). It is
                        // built anew for each field.
                        std::string zoneText = "ref:a\nn=12\nr=2.5\nd=3/mar/2024\nInv 7";
                        if (auto value = field.extractField(zoneText, {}))
                            field.validate(*value);
                    }
                }
            },
            input);
        if (failed)
            continue;
        ++read;
        // Outside the guard on purpose of the check: text the writer produced must be readable, so
        // an exception here fails the test.
        const Cfg::ExtractPreset again(json::strToObject(first));
        EXPECT_EQ(text(again.serialize()), first) << text(input);
    }
    // Keeps the test from passing with nearly all inputs rejected: more than 100 of the 400 rounds
    // must get through.
    EXPECT_GT(read, kRounds / 4);
}

TEST(ExtractRandomJson, ExtractedValueSets)
{
    Mutator random(7);
    const json::Value sample = json::strToArray(
        R"([{"name":"a","type":1,"value":5,"priority":2,"send_to_server":true,"ignore_on_group":1,)"
        R"("compare_ignore_case":true,"edited":true,"can_clean":true,"orig_val":"x"},{"name":"b","value":"t"}])");
    for (int round = 0; round < kRounds; ++round) {
        const json::Value input = random.like(sample);
        if (!input.isArray())
            continue;
        // The result is not needed, as an unexpected exception is already recorded inside.
        failsCleanly(
            [&] {
                Cfg::ExtractedFields set(input.asArray());
                const std::string first = text(set.serialize());
                EXPECT_EQ(text(Cfg::ExtractedFields(json::strToArray(first)).serialize()), first);
                std::string error;
                // Neither the verdict nor the error text is checked; the call just has to cope
                // with odd values.
                set.isProductionReady(error);
                for (const auto& entry : set)
                    (void)entry.second.valueToStr();
                // Combining with a copy of itself gives each entry a counterpart of the same name.
                Cfg::ExtractedFields other = set;
                set.combineOnGroup(other);
            },
            input);
    }
}
