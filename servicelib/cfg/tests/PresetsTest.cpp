/*
 * Builds Presets from short JSON texts and checks three things: which document and mailing preset
 * a title leads to, which JSON shapes are read and written, and how presets of ancestors join a
 * node's own. The list helpers flatten a whole part into one string, so a single comparison covers
 * sequence, order number and inherited mark. The merging tests rest on the matching rule: since
 * the first fitting pattern wins, the place an ancestor's preset gets in the list decides whether
 * it can be chosen.
 */
#include "servicelib/cfg/Presets.h"
#include "servicelib/cfg/tests/CfgTestUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using Cfg::Presets;

namespace {

// With keepInherited false the part still holds and matches inherited presets; the flag decides
// only whether serialize() writes them.
Presets part(const std::string& json, bool keepInherited = false) { return Presets(cfgtest::obj(json), keepInherited); }

// A document preset named by its pattern's text, naming mailing preset "M".
std::string ep(const std::string& pattern, int order = 0, const std::string& pack = "M")
{
    // The pattern is pasted into the JSON unescaped, so it must contain no quote or backslash.
    // Order and mailing preset are written even at their defaults.
    return R"({"match":")" + pattern + R"(","order":)" + std::to_string(order) + R"(,"pack_preset":")" + pack + R"("})";
}

// "pattern:order" of each document preset with a trailing "^" when inherited.
std::string extractList(const Presets& p)
{
    std::string out;
    for (const auto& e : p.extractPresets()) {
        if (!out.empty())
            out += ' ';
        // Order 1 and pattern "a1" taken from an ancestor give "a1:1^"; the same preset as the
        // node's own gives "a1:1".
        out += e.value.strRegex() + ':' + std::to_string(e.value.order()) + (e.inherited ? "^" : "");
    }
    return out;
}

std::string packList(const Presets& p)
{
    std::string out;
    for (const auto& e : p.packPresets()) {
        if (!out.empty())
            out += ' ';
        // Mailing presets are shown without a number, as "name" or "name^", in list sequence.
        out += e.value.name() + (e.inherited ? "^" : "");
    }
    return out;
}

std::string errorOf(const Presets& p, const std::string& title)
{
    // An empty result means that findMatch() returned normally, so a test that expects a message
    // also fails when nothing is thrown.
    try {
        p.findMatch(title);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(PresetsMatch, FirstMatchingPresetAndItsMailingPreset)
{
    struct Case {
        const char* what;
        std::string json;
        const char* title;
        const char* pattern;  // expected document preset
        const char* title2;   // expected mailing preset's title (names can repeat)
    };
    // Two presets share the name "M", so the expected title "m1" shows that the lookup by name
    // stops at the first. "N" has no title, which is why its cases expect an empty one.
    const std::string packs = R"("pack_presets":[{"name":"M","title":"m1"},{"name":"M","title":"m2"},{"name":"N"}])";
    const Case cases[] = {
        {"specific first", "{\"extract_presets\":[" + ep("Inv.*") + "," + ep(".*", 0, "N") + "]," + packs + "}",
         "Invoice", "Inv.*", "m1"},
        {"case-insensitive", "{\"extract_presets\":[" + ep("Inv.*") + "," + ep(".*", 0, "N") + "]," + packs + "}",
         "INVOICE 7", "Inv.*", "m1"},
        {"catch-all first", "{\"extract_presets\":[" + ep(".*", 0, "N") + "," + ep("Inv.*") + "]," + packs + "}",
         "Invoice", ".*", ""},
        {"whole title only", "{\"extract_presets\":[" + ep("Inv") + "," + ep(".*", 0, "N") + "]," + packs + "}",
         "Invoice", ".*", ""},
        {"inherited ones count too",
         "{\"extract_presets\":[" + ep("Letter.*") + ",{\"inh\":true,\"v\":" + ep("Inv.*") + "}]," + packs + "}",
         "Invoice", "Inv.*", "m1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Presets p = part(c.json);
        const auto [extract, pack] = p.findMatch(c.title);
        EXPECT_EQ(extract.strRegex(), c.pattern);
        // Comparing addresses shows that findMatch() hands out the preset stored in p and not a
        // copy. The results are therefore valid only while p lives.
        EXPECT_EQ(&extract, &p.matchExtrPreset(c.title));
        EXPECT_EQ(pack.name(), extract.packPresetName());
        EXPECT_EQ(pack.title(), c.title2);
    }
}

TEST(PresetsMatch, FailuresNameTheTitle)
{
    struct Case {
        const char* what;
        std::string json;
        const char* error;
    };
    // The search has two steps, first the pattern and then the mailing preset it names, and the
    // message tells which one failed. Patterns ignore letter case, but preset names do not: "Main"
    // does not find "main".
    const Case cases[] = {
        {"empty part", "", "Failed to find extraction preset for Invoice 7"},
        {"no pattern matches", "{\"extract_presets\":[" + ep("Letter") + "]}",
         "Failed to find extraction preset for Invoice 7"},
        {"mailing preset differs in letter case",
         "{\"extract_presets\":[" + ep(".*", 0, "Main") + "],\"pack_presets\":[{\"name\":\"main\"}]}",
         "Failed to find pack preset for extraction preset for Invoice 7"},
        {"no mailing presets", "{\"extract_presets\":[" + ep(".*") + "]}",
         "Failed to find pack preset for extraction preset for Invoice 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorOf(part(c.json), "Invoice 7"), c.error);
    }
    // A part read from empty text and one with an empty list both count as empty.
    EXPECT_TRUE(part("").empty());
    EXPECT_TRUE(part(R"({"extract_presets":[]})").empty());

    // A bad pattern fails the search where it stands: the ones before it were tried.
    const Presets bad = part("{\"extract_presets\":[" + ep("Inv.*") + "," + ep("(") + "," + ep(".*") +
                             "],\"pack_presets\":[{\"name\":\"M\"}]}");
    // "Invoice" is settled by the first pattern, so the broken "(" behind it does no harm.
    // Constructing the part did not throw either: a pattern's syntax is not checked on reading.
    EXPECT_EQ(bad.findMatch("Invoice").first.strRegex(), "Inv.*");
    // "Letter" misses "Inv.*" and reaches "(", which throws although the ".*" after it would have
    // matched.
    EXPECT_THROW(bad.findMatch("Letter"), std::runtime_error);
    // The byte FF cannot occur in UTF-8. The error is std::out_of_range, which is a logic_error,
    // so a handler for runtime_error alone does not catch it.
    EXPECT_THROW(bad.findMatch("\xff"), std::out_of_range);
}

TEST(PresetsJson, ReadingRejectsWrongShapesWhole)
{
    // One wrong element fails the whole part, even behind a good one as in the "A", "B" case. An
    // inherited wrapper needs a "v", and that must be an object like a plain element.
    for (const char* bad : {
             R"([])",
             R"({"extract_presets":{}})",
             R"({"extract_presets":[null]})",
             R"({"extract_presets":["x"]})",
             R"({"pack_presets":[{"name":"A"},"B"]})",
             R"({"pack_presets":[{"title":"no name"}]})",
             R"({"pack_presets":[{"inh":true,"v":"A"}]})",
             R"({"pack_presets":[{"inh":true}]})",
             R"({"extract_presets":[{"match":"x","zones":{}}]})",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(part(bad), json::Exc);
    }
    // A value of the right JSON type can still be refused: the number 10 is well formed but not
    // accepted as a process_mode.
    EXPECT_THROW(part(R"({"pack_presets":[{"name":"A","process_mode":10}]})"), std::runtime_error);
}

TEST(PresetsJson, SerialisingWithAndWithoutInheritedPresets)
{
    const std::string onlyInherited =
        R"({"extract_presets":[{"inh":true,"v":{"match":"a","order":1}}],"pack_presets":[{"inh":true,"v":{"name":"A"}}]})";
    // Without kept values a part of inherited presets only writes nothing at all, rather than two
    // empty lists.
    EXPECT_EQ(cfgtest::text(part(onlyInherited, false).serialize()), "#absent#");
    EXPECT_EQ(cfgtest::text(part(onlyInherited, true).serialize()),
              R"({"extract_presets":[{"inh":true,"v":{"match":"a","order":1}}],)"
              R"("pack_presets":[{"inh":true,"v":{"name":"A"}}]})");

    // The mailing preset carries erase_me and a title. Only the mark and the name are written
    // back; the title is dropped.
    const std::string mixed = R"({"extract_presets":[{"match":"o"},{"inh":true,"v":{"match":"a"}}],)"
                              R"("pack_presets":[{"name":"E","erase_me":true,"title":"t"}]})";
    EXPECT_EQ(cfgtest::text(part(mixed, false).serialize()),
              R"({"extract_presets":[{"match":"o"}],"pack_presets":[{"erase_me":true,"name":"E"}]})");
    EXPECT_EQ(cfgtest::text(part(mixed, true).serialize()),
              R"({"extract_presets":[{"match":"o"},{"inh":true,"v":{"match":"a"}}],)"
              R"("pack_presets":[{"erase_me":true,"name":"E"}]})");
    // With kept values both lists are written even when empty, in contrast to the absent result
    // above.
    EXPECT_EQ(cfgtest::text(part("", true).serialize()), R"({"extract_presets":[],"pack_presets":[]})");
}

TEST(PresetsInheritance, ParentsAreMergedNearestFirst)
{
    struct Case {
        const char* what;
        std::string node;
        std::vector<std::string> parents; // applied in this sequence
        bool insertInOrder;
        const char* extract;
        const char* packs;
    };
    // The own order 9 is higher than the ancestors' numbers, yet "own" stays in front: order
    // numbers sort a parent's presets among themselves and do not move them ahead of the node's
    // own.
    const std::string own = "{\"extract_presets\":[" + ep("own", 9) + "],\"pack_presets\":[{\"name\":\"O\"}]}";
    const std::string root =
        "{\"extract_presets\":[" + ep("r5", 5) + "," + ep("r1", 1) + "],\"pack_presets\":[{\"name\":\"R\"}]}";
    // The orders 5, 1, 3 are deliberately unsorted, so sorting and keeping the sequence give
    // different results. A2 before A1 shows that mailing presets keep the parent's sequence in
    // both modes.
    const std::string account = "{\"extract_presets\":[" + ep("a5", 5) + "," + ep("a1", 1) + "," + ep("a3", 3) +
                                "],\"pack_presets\":[{\"name\":\"A2\"},{\"name\":\"A1\"}]}";
    const Case cases[] = {
        {"parent sorted by order behind own", own, {account}, true, "own:9 a1:1^ a3:3^ a5:5^", "O A2^ A1^"},
        {"equal orders keep the parent's sequence", own,
         {"{\"extract_presets\":[" + ep("x2", 2) + "," + ep("y1", 1) + "," + ep("z2", 2) + "]}"}, true,
         "own:9 y1:1^ x2:2^ z2:2^", "O"},
        {"root then account, in order", own, {root, account}, true, "own:9 a1:1^ a3:3^ a5:5^ r1:1^ r5:5^",
         "O A2^ A1^ R^"},
        {"root then account, appended", own, {root, account}, false, "own:9 r5:5^ r1:1^ a5:5^ a1:1^ a3:3^",
         "O R^ A2^ A1^"},
        {"a parent's own marks do not matter", "",
         {"{\"extract_presets\":[{\"inh\":true,\"v\":" + ep("w", 4) + "}," + ep("v", 2) + "]}"}, true,
         "v:2^ w:4^", ""},
        {"an empty list changes nothing", own, {R"({"extract_presets":[],"pack_presets":[]})", ""}, true, "own:9",
         "O"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presets p = part(c.node);
        // With insertInOrder each parent is sorted and put directly behind the own presets, so the
        // last call ends up nearest. Root gives "own r1 r5", then account gives "own a1 a3 a5 r1
        // r5". Without it each parent goes unsorted to the end, giving "own r5 r1 a5 a1 a3".
        // Callers that insert in order must therefore go from the root down.
        for (const std::string& parent : c.parents)
            p.deserializeParent(cfgtest::obj(parent), c.insertInOrder);
        EXPECT_EQ(extractList(p), c.extract);
        EXPECT_EQ(packList(p), c.packs);
    }

    // The node's own catch-all wins over the nearer ancestor's specific pattern.
    Presets node = part("{\"extract_presets\":[" + ep(".*", 0, "O") + "],\"pack_presets\":[{\"name\":\"O\"}]}");
    node.deserializeParent(cfgtest::obj("{\"extract_presets\":[" + ep("Invoice.*", 0, "A") +
                                        "],\"pack_presets\":[{\"name\":\"A\"}]}"),
                           true);
    EXPECT_EQ(node.findMatch("Invoice 7").second.name(), "O");

    Presets untouched = part(own);
    // A parent that cannot be read must leave the node's document presets as they were.
    EXPECT_THROW(untouched.deserializeParent(cfgtest::obj(R"({"extract_presets":[null]})"), true), json::Exc);
    EXPECT_EQ(extractList(untouched), "own:9");
}

TEST(PresetsInheritance, CombineParentReplacesTheInheritedPresets)
{
    Presets parent = part("{\"extract_presets\":[" + ep("p1", 7) + "," + ep("p2", 1) + ",{\"inh\":true,\"v\":" +
                          ep("g1", 3) + "},{\"inh\":true,\"v\":" + ep("g2", 2) + "},{\"inh\":true,\"v\":" +
                          ep("g3", 1) + "}],\"pack_presets\":[{\"name\":\"P\"},{\"inh\":true,\"v\":{\"name\":\"G\"}}]}");
    Presets node = part("{\"extract_presets\":[" + ep("n1", 2) + "," + ep("n2", 1) + ",{\"inh\":true,\"v\":" +
                        ep("old", 1) + "}],\"pack_presets\":[{\"name\":\"N\"},{\"inh\":true,\"v\":{\"name\":\"X\"}}]}");
    // The parent's list is taken over as it stands, its own presets and its inherited ones alike,
    // and all of it is marked inherited here. Nothing is sorted: p1:7 stays before p2:1. The
    // node's earlier inherited presets, "old" and "X", are dropped, so combining does not pile up
    // ancestors.
    node.combineParent(parent);
    EXPECT_EQ(extractList(node), "n1:2 n2:1 p1:7^ p2:1^ g1:3^ g2:2^ g3:1^");
    EXPECT_EQ(packList(node), "N P^ G^");

    const Presets copy = node;
    EXPECT_EQ(extractList(copy), extractList(node));
    // The written form is valid input again, and a second pass gives the same text.
    EXPECT_EQ(cfgtest::text(Presets(node.serialize(), true).serialize()), cfgtest::text(node.serialize()));
}

} // namespace
