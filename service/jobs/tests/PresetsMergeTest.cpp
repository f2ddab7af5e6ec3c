/*
 * Checks how incoming presets are merged into stored ones, and how two pending changes to presets
 * are joined into one. Extract presets are identified by their order number and mailing presets by
 * their name. Merging always takes the incoming entry, while joining refuses as soon as the two
 * changes share an order or a name. Results are flattened into short text lists, so that a single
 * comparison shows both sequence and content.
 */
#include "service/core/PresetsMerge.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

json::Value parse(const std::string& text)
{
    return json::strToObject(text.data(), text.size());
}

// The presets as "order:name" / "name:title" lists, enough to see order and replacement.
std::vector<std::string> extractList(const Cfg::Presets& p)
{
    std::vector<std::string> out;
    for (const auto& e : p.extractPresets())
        out.push_back(std::to_string(e.value.order()) + ":" + e.value.name());
    return out;
}

std::vector<std::string> packList(const Cfg::Presets& p)
{
    std::vector<std::string> out;
    for (const auto& e : p.packPresets())
        out.push_back(e.value.name() + ":" + e.value.title());
    return out;
}

using List = std::vector<std::string>;

// Every case merges one incoming part into the same stored part and compares both lists in full,
// so a change that spills over into the other list is caught too.
TEST(PresetsMergeTest, IncomingPresetsMergeByOrderAndByName)
{
    // The stored orders 1, 3 and 7 leave room before, between and after them, which the cases fill
    // with 0, 5 and 9.
    const std::string stored =
        R"({"extract_presets":[{"match":"a","order":1,"name":"one"},{"match":"c","order":3,"name":"three"},)"
        R"({"match":"g","order":7,"name":"seven"}],"pack_presets":[{"name":"P","title":"old"},{"name":"Q","title":"q"}]})";
    struct Case {
        const char* name;
        std::string incoming;
        List extract;
        List pack;
    };
    // An erase needs only the key: order 3 goes although its "match" differs from the stored one.
    // Names are case-sensitive, so "p" is appended next to "P". In the last case order 5 is added,
    // then replaced by "FIVE", and order 1 is erased, which leaves 3, 5 and 7.
    const Case cases[] = {
        {"new order goes between", R"({"extract_presets":[{"match":"e","order":5,"name":"five"}]})",
         {"1:one", "3:three", "5:five", "7:seven"}, {"P:old", "Q:q"}},
        {"lowest goes first", R"({"extract_presets":[{"match":"z","order":0,"name":"zero"}]})",
         {"0:zero", "1:one", "3:three", "7:seven"}, {"P:old", "Q:q"}},
        {"highest goes last", R"({"extract_presets":[{"match":"z","order":9,"name":"nine"}]})",
         {"1:one", "3:three", "7:seven", "9:nine"}, {"P:old", "Q:q"}},
        {"same order replaces", R"({"extract_presets":[{"match":"x","order":3,"name":"THREE"}]})",
         {"1:one", "3:THREE", "7:seven"}, {"P:old", "Q:q"}},
        {"erase_me removes", R"({"extract_presets":[{"match":"x","order":3,"erase_me":true}]})",
         {"1:one", "7:seven"}, {"P:old", "Q:q"}},
        {"erase_me of an order not stored changes nothing",
         R"({"extract_presets":[{"match":"x","order":4,"erase_me":true}]})", {"1:one", "3:three", "7:seven"},
         {"P:old", "Q:q"}},
        {"mailing preset replaced by name", R"({"pack_presets":[{"name":"P","title":"new"}]})",
         {"1:one", "3:three", "7:seven"}, {"P:new", "Q:q"}},
        {"mailing preset appended", R"({"pack_presets":[{"name":"p","title":"lower"}]})",
         {"1:one", "3:three", "7:seven"}, {"P:old", "Q:q", "p:lower"}},
        {"mailing preset erased", R"({"pack_presets":[{"name":"P","erase_me":true}]})",
         {"1:one", "3:three", "7:seven"}, {"Q:q"}},
        {"one after the other",
         R"({"extract_presets":[{"match":"e","order":5,"name":"five"},{"match":"e","order":5,"name":"FIVE"},)"
         R"({"match":"x","order":1,"erase_me":true}]})",
         {"3:three", "5:FIVE", "7:seven"}, {"P:old", "Q:q"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsed anew for each case, since the merge changes its first argument.
        Cfg::Presets merged(parse(stored), false);
        VLSvc::mergeIncomingPresets(merged, Cfg::Presets(parse(c.incoming), false));
        EXPECT_EQ(extractList(merged), c.extract);
        EXPECT_EQ(packList(merged), c.pack);
        // What is stored never carries an erase mark.
        EXPECT_EQ(merged.serialize().dump().find("erase_me"), std::string::npos);
    }
}

TEST(PresetsMergeTest, NothingStoredReadsAsEmptyPresets)
{
    // A null value stands for a part that was never stored; it must become something Presets can
    // be built from.
    Cfg::Presets merged(VLSvc::storedPartValue(json::Value(json_null())), false);
    VLSvc::mergeIncomingPresets(merged, Cfg::Presets(parse(R"({"pack_presets":[{"name":"P"}]})"), false));
    // The preset came without a title, so the text after the colon is empty.
    EXPECT_EQ(packList(merged), (List{"P:"}));
}

// Joining is stricter than merging: where two changes touch the same entry, the caller gets no
// value back and has to keep them apart.
TEST(PresetsMergeTest, PushedPresetsChangesJoinOnlyWithoutCommonNamesOrOrders)
{
    const json::Value gathered = parse(R"({"extract_presets":[{"match":"a","order":1}],"pack_presets":[{"name":"P"}]})");
    const auto joined = VLSvc::joinPresetsChanges(
        gathered, parse(R"({"extract_presets":[{"match":"b","order":2}],"pack_presets":[{"name":"Q"}]})"));
    // Stops here when nothing was returned, as the next line dereferences the result.
    ASSERT_TRUE(joined);
    const Cfg::Presets both(*joined, false);
    // These presets have no name, so only the order shows.
    EXPECT_EQ(extractList(both), (List{"1:", "2:"}));
    EXPECT_EQ(packList(both), (List{"P:", "Q:"}));

    // The name P is in both changes, and a differing title does not help.
    EXPECT_FALSE(VLSvc::joinPresetsChanges(gathered, parse(R"({"pack_presets":[{"name":"P","title":"x"}]})")));
    // Order 1 is in both; that their "match" differs plays no part.
    EXPECT_FALSE(VLSvc::joinPresetsChanges(gathered, parse(R"({"extract_presets":[{"match":"z","order":1}]})")));
    // A list given as an object is malformed, which is reported by an exception and not as a mere
    // overlap.
    EXPECT_THROW(VLSvc::joinPresetsChanges(gathered, parse(R"({"pack_presets":{"name":"P"}})")), json::Exc);
}

} // namespace
