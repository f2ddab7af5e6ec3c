/*
 * Pins down how extraction presets, their zones and their fields behave from outside: title
 * matching, the JSON they read and write, equality, copying and the fixed letter size. Most cases
 * start from a JSON literal, build a preset through the helper below, and compare the text of
 * serialize() with an exact string, so key order and number format count as well as content.
 * Presets own zones and zones own fields, and several tests change them in place through
 * references from zones() and fields(). Each test builds its own objects, so they can run in any
 * order.
 */
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/tests/CfgTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using Cfg::ExtractField;
using Cfg::ExtractPreset;
using Cfg::ExtractZone;
using Cfg::ExtractZones;
using cfgtest::text;

namespace {

// Parsing and reading both happen here, so a test that expects an exception must pass well-formed
// JSON to prove anything about the reader.
ExtractPreset preset(const std::string& jsonText) { return ExtractPreset(json::strToObject(jsonText)); }

} // namespace

// A pattern has to cover the whole title: "Invoice" rejects "Invoice 42" and "My Invoice", while
// "Invoice.*" accepts the first and still rejects "My invoice".
TEST(ExtractPreset, TitleMatchIsWholeAndIgnoresCase)
{
    struct Case {
        const char* pattern;
        const char* title;
        bool matches;
    };
    // The rows also fix the regex modes: the dot crosses a newline, and ^ and $ match at inner
    // line breaks. Case folding works beyond ASCII (Ä equals ä) but maps one character to one, so
    // ß does not equal SS. An empty pattern matches just the empty title.
    const Case cases[] = {
        {"Invoice", "Invoice 42", false}, {"Invoice", "My Invoice", false}, {"Invoice", "INVOICE", true},
        {"Invoice", "invoice", true},     {"Invoice.*", "invoice 42", true}, {"Invoice.*", "My invoice", false},
        {".*", "", true},                 {".*", "any\ntitle", true},        {"a$\n^b", "a\nb", true},
        {"straße", "STRASSE", false},     {"ÄRGER", "ärger", true},           {"", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.title);
        ExtractPreset p;
        p.setRegex(c.pattern);
        EXPECT_EQ(p.match(c.title), c.matches);
        EXPECT_EQ(p.match(c.title), c.matches); // the cached pattern answers the same
        EXPECT_EQ(ExtractPreset::match(c.pattern, c.title), c.matches);
    }
}

// The compiled pattern is cached after the first match, so each change of pattern, by setter or by
// assignment, has to replace it.
TEST(ExtractPreset, PatternChangesAndFailures)
{
    ExtractPreset p;
    p.setRegex("first");
    EXPECT_TRUE(p.match("FIRST"));
    p.setRegex("second");
    EXPECT_FALSE(p.match("first"));
    EXPECT_TRUE(p.match("second"));

    // Copied after p has matched, so the copy must not share a cache with it: giving the copy a
    // new pattern leaves p on "second".
    ExtractPreset copy(p);
    copy.setRegex("third");
    EXPECT_TRUE(copy.match("third"));
    EXPECT_TRUE(p.match("second"));
    p = copy;
    EXPECT_TRUE(p.match("third"));

    // Setting a broken pattern does not throw; the error comes with the match. The second call
    // throws too, so a failed compile must not leave a half-made pattern behind.
    p.setRegex("(unclosed");
    EXPECT_THROW(p.match("x"), std::runtime_error);
    EXPECT_THROW(p.match("x"), std::runtime_error);
    EXPECT_THROW(ExtractPreset::match("[", "x"), std::runtime_error);
    p.setRegex(".*");
    try {
        // The title ends in the first byte of a two-byte UTF-8 sequence. This gives
        // std::out_of_range, which is a logic_error and so not caught by handlers for the
        // runtime_error that bad patterns cause.
        p.match("bad \xc3");
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Invalid UTF-8 sequence encountered while trying to encode UTF-32 character");
    }
}

TEST(ExtractPreset, AutoExpireMatchesExactlyItsTitle)
{
    // Holds regex metacharacters that would change the match if they reached the pattern
    // unescaped.
    const std::string title = "Report (Q1) 50%+ [x].{a}|b^c$d?e*f\\g";
    ExtractPreset p;
    p.setName("n");
    p.setOrder(5);
    p.setAsAutoExpireFor(title);
    // Each metacharacter gets a backslash except the closing square bracket, which is literal once
    // its opening one is escaped. The percent sign stays as it is.
    EXPECT_EQ(p.strRegex(), "Report \\(Q1\\) 50%\\+ \\[x]\\.\\{a\\}\\|b\\^c\\$d\\?e\\*f\\\\g");
    EXPECT_EQ(p.packPresetName(), "#auto_" + title);
    // The call clears the name set above but keeps the order, so a caller can choose the order
    // before or after it.
    EXPECT_EQ(p.name(), "");
    EXPECT_EQ(p.description(), "Automatically generated for mailings with title \"" + title + "\"");
    EXPECT_TRUE(p.lastUsedIsSet());
    EXPECT_EQ(p.order(), 5);
    EXPECT_TRUE(p.match(title));
    EXPECT_TRUE(p.match("REPORT (q1) 50%+ [X].{A}|B^C$D?E*F\\G"));
    EXPECT_FALSE(p.match("Report Q1 50%"));
    EXPECT_FALSE(p.match(title + " "));
}

// Pairs of input and exact output. A value equal to its default is left out, while match is
// written even when empty.
TEST(ExtractPreset, JsonDefaultsAndWriting)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Scalars of the wrong type are ignored without an error: an order of "7" or a name of 5
    // disappears. Limits of -2.5 and 0 fall back to the defaults, and an integer 5 comes back as
    // 5.0. The row with erase_me loses its name and its empty zones. The last row sets nearly
    // everything and shows the keys sorted.
    const Case cases[] = {
        {R"({"match":"x"})", R"({"match":"x"})"},
        {R"({})", R"({"match":""})"},
        {R"({"match":"x","max_spaces_between_fragments":-2.5,"max_line_distance":0})", R"({"match":"x"})"},
        {R"({"match":"x","max_spaces_between_fragments":5,"max_line_distance":"2"})",
         R"({"match":"x","max_spaces_between_fragments":5.0})"},
        {R"({"match":"x","order":3,"erase_me":true,"name":"gone","zones":[]})",
         R"({"erase_me":true,"match":"x","order":3})"},
        {R"({"match":"x","zones":[]})", R"({"match":"x"})"},
        {R"({"match":"x","order":"7","type":true,"name":5})", R"({"match":"x"})"},
        {R"({"match":"m","order":-4,"pack_preset":"p","name":"n","description":"d","type":1,"ocr_mode":2,)"
         R"("ocr_test_pages":3,"tet_granularity":4,"space_adjust_perc":-5,"signature_adjust":6,)"
         R"("retry_on_repeated":7,"last_used":8,"use_only_fields":true,"no_spaces_in_frags":true,)"
         R"("trim_frags":true,"separate_frags":true,"detect_shadows":true,"skip_images":true,)"
         R"("skip_first_page":true,"max_spaces_between_fragments":2.5,"max_line_distance":1.5,)"
         R"("zones":[{"name":"z","fields":[]}]})",
         R"({"description":"d","detect_shadows":true,"last_used":8,"match":"m","max_line_distance":1.5,)"
         R"("max_spaces_between_fragments":2.5,"name":"n","no_spaces_in_frags":true,"ocr_mode":2,)"
         R"("ocr_test_pages":3,"order":-4,"pack_preset":"p","retry_on_repeated":7,"separate_frags":true,)"
         R"("signature_adjust":6,"skip_first_page":true,"skip_images":true,"space_adjust_perc":-5,)"
         R"("tet_granularity":4,"trim_frags":true,"type":1,"use_only_fields":true,"zones":[{"fields":[],)"
         R"("name":"z"}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(text(preset(c.in).serialize()), c.out);
    }
    const ExtractPreset read = preset(R"({"match":"x","max_spaces_between_fragments":5})");
    EXPECT_EQ(read.order(), 0);
    EXPECT_EQ(read.maxSpacesBetweenFrags(), 5.0);
    EXPECT_EQ(read.maxLineDistance(), 1.8);
    // A default-constructed preset carries the largest int as its order, while one read from JSON
    // without an order gets 0. The writer omits 0, so the large value shows up here.
    EXPECT_EQ(text(ExtractPreset().serialize()), R"({"match":"","order":2147483647})");
}

// Unlike wrong scalars at the top level, which are skipped, a wrong shape inside zones is an
// error. A zone needs a text name and a fields array, and a null zones member does not count as an
// absent one.
TEST(ExtractPreset, WrongJsonShapesThrow)
{
    const char* bad[] = {
        R"({"zones":null})",
        R"({"zones":{}})",
        R"({"zones":[5]})",
        R"({"zones":[{"fields":[]}]})",
        R"({"zones":[{"name":"z"}]})",
        R"({"zones":[{"name":"z","fields":{}}]})",
        R"({"zones":[{"name":"z","fields":[5]}]})",
        R"({"zones":[{"name":"z","fields":[{"name":1}]}]})",
        R"({"zones":[{"name":"z","fields":[],"location":[]}]})",
        R"({"zones":[{"name":"z","fields":[],"most_probable_point":1}]})",
    };
    for (const char* b : bad)
        EXPECT_THROW(preset(b), json::Exc) << b;
}

// compareSettings ignores match, name, description, pack_preset and order, whereas operator== does
// not ignore them all. The last_used value counts as a setting.
TEST(ExtractPreset, CompareSettingsLeavesOutTheIdentity)
{
    const ExtractPreset base = preset(R"({"match":"a","zones":[{"name":"z","fields":[{"name":"f"}]}]})");
    const char* identityOnly[] = {
        R"({"match":"b","name":"n","description":"d","pack_preset":"p","order":9,)"
        R"("zones":[{"name":"z","fields":[{"name":"f"}]}]})",
    };
    for (const char* other : identityOnly) {
        EXPECT_TRUE(base.compareSettings(preset(other)));
        EXPECT_FALSE(base == preset(other));
    }
    const char* settingDiffers[] = {
        R"({"match":"a","last_used":1,"zones":[{"name":"z","fields":[{"name":"f"}]}]})",
        R"({"match":"a","skip_images":true,"zones":[{"name":"z","fields":[{"name":"f"}]}]})",
        R"({"match":"a","max_line_distance":2,"zones":[{"name":"z","fields":[{"name":"f"}]}]})",
        R"({"match":"a","zones":[{"name":"z","fields":[{"name":"g"}]}]})",
        R"({"match":"a","zones":[{"name":"z","fields":[{"name":"f"}],"combine_blocks":1}]})",
        R"({"match":"a"})",
    };
    for (const char* other : settingDiffers) {
        EXPECT_FALSE(base.compareSettings(preset(other))) << other;
        // Checked in both directions, because a comparison that walks just one side's zones would
        // miss extra ones on the other.
        EXPECT_FALSE(preset(other).compareSettings(base)) << other;
    }
    EXPECT_TRUE(base == preset(text(base.serialize())));
    EXPECT_TRUE(preset(R"({"match":"a"})") == preset(R"({"match":"a","zones":[]})"));
    // NaN is unequal to itself, so comparing the preset with itself must give false. A shortcut
    // for equal addresses would break this.
    ExtractPreset nan = preset(R"({"match":"a"})");
    nan.setMaxLineDistance(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(nan.compareSettings(nan));
}

// Copying a preset duplicates its zones although they are handed in through a shared pointer;
// otherwise the rename below would show in the original.
TEST(ExtractPreset, CopiesOwnTheirZones)
{
    auto zones = std::make_shared<ExtractZones>();
    zones->emplace_back("z", ExtractZone::Fields{});
    const ExtractPreset original("x", "pack", zones);
    ExtractPreset copy(original);
    copy.zones().front().setName("changed");
    EXPECT_EQ(original.zones().front().name(), "z");
    // A null zones pointer is accepted and reads as an empty set, so zones() can be used without a
    // check.
    const ExtractPreset flags(true, true, false, nullptr);
    EXPECT_TRUE(flags.useFieldsOnly());
    EXPECT_TRUE(flags.skipImagesAndFontNames());
    EXPECT_TRUE(flags.zones().empty());
    EXPECT_EQ(flags.order(), ExtractPreset::MAX_ORDER);
}

// A zone has either a location or a probable point. With a location, the point reports its default
// and is not written.
TEST(ExtractZone, LocationPointAndJson)
{
    ExtractZone zone("z", ExtractZone::Fields{}, Cfg::Rect(1, 2, 3, 4), Cfg::COMBINE_BLOCKS_AND_EXPAND,
                     Cfg::RESTRICT_ZONE_ALL_EXTERNAL_TEXT);
    EXPECT_TRUE(zone.hasLocation());
    EXPECT_EQ(zone.mostProbablePoint(), ExtractZone::DEF_MOST_PROBABLE_POINT);
    EXPECT_EQ(text(zone.serialize()), R"({"combine_blocks":2,"fields":[],)"
                                      R"("location":{"bottom":4,"left":1,"right":3,"top":2},"name":"z",)"
                                      R"("restrict_to_location":2})");
    // Setting a point drops the location. A zero in one coordinate is still a real point.
    zone.setMostProbablePoint(Cfg::Point(10, 0));
    EXPECT_FALSE(zone.hasLocation());
    EXPECT_EQ(zone.mostProbablePoint(), Cfg::Point(10, 0));
    EXPECT_EQ(text(zone.serialize()), R"({"combine_blocks":2,"fields":[],"most_probable_point":{"x":10,"y":0},)"
                                      R"("name":"z","restrict_to_location":2})");
    EXPECT_EQ(ExtractZone(zone.serialize()), zone);
    // Both coordinates at zero mean no point, so the default of (4500, 6200) is reported.
    zone.setMostProbablePoint(Cfg::Point(0, 0));
    EXPECT_EQ(zone.mostProbablePoint(), Cfg::Point(4500, 6200));

    // The x given as text is ignored and y is absent, which leaves no point and yields the default
    // instead of an exception.
    const ExtractZone read(json::strToObject(
        R"({"name":"a","fields":[{"name":"p","priority":1},{"name":"c"}],"most_probable_point":{"x":"7"}})"));
    EXPECT_TRUE(read.hasAddress());
    EXPECT_EQ(read.mostProbablePoint(), ExtractZone::DEF_MOST_PROBABLE_POINT);
    EXPECT_NE(read, ExtractZone(json::strToObject(R"({"name":"a","fields":[{"name":"p","priority":1}]})")));
}

// Lookup goes through the zones in order, is case-sensitive and returns the first hit, so "ref"
// resolves to zone a although zone b has one too.
TEST(ExtractZones, FindFieldAndTheNeverMatchingField)
{
    ExtractPreset p = preset(R"({"zones":[{"name":"a","fields":[{"name":"x"},{"name":"ref"}]},)"
                             R"({"name":"b","fields":[{"name":"ref","value_match":"\\d"}]}]})");
    const ExtractZones& zones = p.zones();
    ASSERT_NE(zones.findField("ref"), nullptr);
    EXPECT_EQ(zones.findField("ref"), &zones[0].fields()[1]);
    EXPECT_EQ(zones.findField("REF"), nullptr);
    EXPECT_EQ(&zones.field("x"), &zones[0].fields()[0]);

    const ExtractField& none = zones.field("missing");
    EXPECT_EQ(&none, &ExtractZones().field("other"));
    EXPECT_EQ(none.name(), "");
    for (const char* input : {"", "x", "anything at all"}) {
        // Starts as NOT_VALIDATED, so INVALID can come only from validate(). Even the empty text
        // is refused.
        Cfg::ExtractedField v("", json::Value(input), 0, false, Cfg::IGNORE_ON_GROUP_COMPARE, false, false, false,
                              Cfg::ExtractedField::NOT_VALIDATED);
        none.validate(v);
        EXPECT_EQ(v.valueType(), Cfg::ExtractedField::INVALID) << input;
    }
}

// The size is stored as the default value of a generated field, and -1 means that none is set,
// which keeps 0 usable as a size.
TEST(ExtractZones, FixedLetterSize)
{
    ExtractPreset p;
    ExtractZones& zones = p.zones();
    EXPECT_EQ(zones.fixedLetterSize(), -1);

    zones.setFixedLetterSize(0);
    EXPECT_EQ(zones.fixedLetterSize(), 0);
    ASSERT_EQ(zones.size(), 1u);
    ASSERT_EQ(zones[0].fields().size(), 1u);
    // The raw string needs its own delimiter because the field name ends in a bracket followed by
    // a quote, which would close a plain one.
    EXPECT_EQ(text(zones[0].fields()[0].serialize()),
              R"j({"default_value":0,"ignore_on_group":1,"mark":2,"name":"Single Letter (Automatic)","value_type":1})j");

    // A second call updates the generated field instead of adding another, and its default value
    // keeps the field's name.
    zones.setFixedLetterSize(3);
    EXPECT_EQ(zones.fixedLetterSize(), 3);
    ASSERT_EQ(zones[0].fields().size(), 1u);
    EXPECT_EQ(zones[0].fields()[0].name(), ExtractZones::FIXED_SIZE_FLD_NAME);
    EXPECT_EQ(zones[0].fields()[0].validation().defaultValue()->name(), ExtractZones::FIXED_SIZE_FLD_NAME);

    zones.emplace_back("empty", ExtractZone::Fields{});
    zones[0].fields().emplace_back(json::strToObject(R"({"name":"keep"})"));
    // Removing the size takes out the generated field and the zone without fields, but keeps the
    // first zone because "keep" is still in it.
    zones.setFixedLetterSize(-1);
    EXPECT_EQ(zones.fixedLetterSize(), -1);
    ASSERT_EQ(zones.size(), 1u);
    ASSERT_EQ(zones[0].fields().size(), 1u);
    EXPECT_EQ(zones[0].fields()[0].name(), "keep");
    zones.setFixedLetterSize(-1);
    EXPECT_EQ(zones.size(), 1u);

    // A letter-pages field read from the text (no default) ends the search.
    const ExtractPreset counted = preset(R"({"zones":[{"name":"z","fields":[{"name":"pages","mark":2},)"
                                         R"({"name":"later","mark":2,"default_value":4}]}]})");
    // The first field with mark 2 decides. It has no default, so the 4 on the later field is not
    // reached.
    EXPECT_EQ(counted.zones().fixedLetterSize(), -1);
    // A default given as text is converted, so "5" counts as 5.
    const ExtractPreset textDefault = preset(R"({"zones":[{"name":"z","fields":[{"name":"p","mark":2,)"
                                             R"("default_value":"5"}]}]})");
    EXPECT_EQ(textDefault.zones().fixedLetterSize(), 5);
}
