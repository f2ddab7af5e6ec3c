// The app part and its value types: the marker, the flag set's two integers, the
// rectangle's forms and the database name rules.
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/tests/CfgTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

using Cfg::App;
using Cfg::AppFieldIdxs;
using cfgtest::obj;
using cfgtest::text;

namespace {

// The default constructor sets the marker "m", so the part is written as {"m":0} and not as empty.
// A part read from JSON has the marker only if the JSON had it.
TEST(CfgApp, MarkerMakesADefaultPartNonEmpty)
{
    EXPECT_EQ(text(App().serialize()), R"({"m":0})");
    EXPECT_TRUE(App(obj("{}"), false).serialize().isEmpty());
    EXPECT_TRUE(App(json::Value(), false).serialize().isEmpty());
    // The input has "m" first and the output has it last: members are written sorted by key.
    EXPECT_EQ(text(App(obj(R"({"m":0,"db_name":"x"})"), false).serialize()), R"({"db_name":"x","m":0})");
    EXPECT_FALSE(App().keepInherited());
}

TEST(CfgApp, EveryKeyReadsAndWritesBack)
{
    // The keys stand in sorted order and the text has no spaces, because the output is compared
    // with it character by character. A new key has to go in at its sorted place, and spellings
    // such as "enfoce_dep" must match those the part uses.
    const char* full = R"({"auto_save_preset":true,"clean_all":true,"db_host":"h:1","db_name":"n",)"
                       R"("debug_view":3,"dep_alias":"Dept","descr":"d","edit_fields":true,"enfoce_dep":true,)"
                       R"("enforce_po":true,"enforce_profile":true,"letter_deviation":2,)"
                       R"("loose_letter_deviation":true,"m":0,"max_letter_sheets":9,"no_reg":true,"notes":"n2",)"
                       R"("ou_env_var":"OU","print_area":{"bottom":4,"left":1,"right":3,"top":2},)"
                       R"("priority_delivery":4,"retention_days":30,"show_ctrls":[5,0]})";
    const App app(obj(full), false);
    EXPECT_EQ(text(app.serialize()), full);
    EXPECT_EQ(app.field<AppFieldIdxs::PRIORITY_DELIVERY>().value.value, Cfg::PriorityDelivery::ALWAYS_REGULAR);
    // Rect takes left, top, right, bottom, while the sorted JSON starts with bottom.
    EXPECT_EQ(app.field<AppFieldIdxs::PRINT_AREA>().value.value, Cfg::Rect(1, 2, 3, 4));
    EXPECT_EQ(app.getDescription(), "d");
    EXPECT_EQ(app.notes(), "n2");
}

// Types are not converted: 1.0 is no integer, 1 is no boolean and true is no number. A print area
// with "inh" true but no rectangle is refused as well, unlike the flag set at the end of this
// test.
TEST(CfgApp, WrongMemberTypesThrow)
{
    const char* bad[] = {
        R"({"print_area":5})",
        R"({"print_area":{"inh":true}})",
        R"({"show_ctrls":{"a":1}})",
        R"({"show_ctrls":[1,"2"]})",
        R"({"show_ctrls":[1.5]})",
        R"({"priority_delivery":"1"})",
        R"({"letter_deviation":true})",
        R"({"max_letter_sheets":1.0})",
        R"({"no_reg":1})",
        R"({"m":null})",
    };
    for (const char* input : bad)
        EXPECT_THROW(App(obj(input), false), json::Exc) << input;

    // A print area object without "inh" true is the rectangle itself, even with other
    // members; members that are not integers count as 0.
    const App odd(obj(R"({"print_area":{"inh":false,"left":7,"top":"x"}})"), false);
    // Left keeps its 7, the text "x" for top counts as 0 like the two absent sides, and the value
    // is the node's own.
    EXPECT_EQ(odd.field<AppFieldIdxs::PRINT_AREA>().value, (Cfg::Value<Cfg::Rect>{{7, 0, 0, 0}, false}));
    // The flag set accepts a wrapper without "v" as the empty set.
    const App noFlags(obj(R"({"show_ctrls":{"inh":true}})"), true);
    EXPECT_TRUE(noFlags.field<AppFieldIdxs::SHOW_CTRLS>().value.value.none());
}

// Both getters give only a text set at the node itself. After the merge the field holds "parent",
// but marked as inherited, so the getters give an empty string.
TEST(CfgApp, OwnTextsOnly)
{
    App app(obj("{}"), false);
    app.deserializeParent(obj(R"({"descr":"parent","notes":"parent"})"), true);
    EXPECT_EQ(app.getDescription(), "");
    EXPECT_EQ(app.notes(), "");
    EXPECT_EQ(app.field<AppFieldIdxs::DESCR>().value.value, "parent");
}

TEST(CfgShowCtrls, TwoIntegersOf64Flags)
{
    struct Case {
        std::vector<std::size_t> flags;
        const char* written;
    };
    // Flags 0 and 63 give the pattern 2^63 + 1, which is -9223372036854775807 as a signed number,
    // and flag 64 is bit 0 of the second integer. Flag 87, the last one, is bit 23 there: 2^23 =
    // 8388608.
    const Case cases[] = {
        {{}, "[0,0]"},
        {{0}, "[1,0]"},
        {{0, 63, 64}, "[-9223372036854775807,1]"},
        {{63}, "[-9223372036854775808,0]"},
        {{87}, "[0,8388608]"},
    };
    for (const Case& c : cases) {
        Cfg::ShowCtrls set;
        for (std::size_t f : c.flags)
            set.set(f);
        EXPECT_EQ(text(set.serialize()), c.written);
        const Cfg::ShowCtrls back(json::strToArray(c.written));
        EXPECT_EQ(back, set) << c.written;
    }

    struct Read {
        const char* input;
        std::vector<std::size_t> flags;
    };
    // In the first text the third integer would start at flag 128 and is dropped. In the third
    // text -1 has all 64 bits set, but only bits 0 to 23 are kept, as flags 64 to 87. A short or
    // empty array leaves the remaining flags off.
    const Read reads[] = {
        {"[1,1,1]", {0, 64}},
        {"[]", {}},
        {"[0,-1]", {64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87}},
        {"[2]", {1}},
    };
    for (const Read& r : reads) {
        const Cfg::ShowCtrls set(json::strToArray(r.input));
        // Goes through the whole range so that a flag set by mistake is noticed too, not just a
        // missing one.
        for (std::size_t f = 0; f < Cfg::ShowCtrls::COUNT; ++f) {
            const bool expected = std::find(r.flags.begin(), r.flags.end(), f) != r.flags.end();
            EXPECT_EQ(set.test(f), expected) << r.input << " flag " << f;
        }
    }
    EXPECT_TRUE(Cfg::ShowCtrls(json::Value()).none());
    EXPECT_THROW(Cfg::ShowCtrls(json::strToArray(R"([1,null])")), json::Exc);
    // A bare number is refused, although an empty handle in the same place means no flags.
    EXPECT_THROW(Cfg::ShowCtrls(json::Value(3)), json::Exc);
    // Items past the kept flags are still read strictly.
    EXPECT_THROW(Cfg::ShowCtrls(json::strToArray(R"([0,0,"x"])")), json::Exc);
}

TEST(CfgGeometry, RectAndPointForms)
{
    struct Case {
        Cfg::Rect rect;
        const char* written;
    };
    // A rectangle is written with its four sides as soon as one of them is not 0, and as an empty
    // object when they are all 0. The sign does not matter.
    const Case cases[] = {
        {{0, 0, 0, 5}, R"({"bottom":5,"left":0,"right":0,"top":0})"},
        {{0, 0, 0, 0}, "{}"},
        {{-1, 2, -3, 4}, R"({"bottom":4,"left":-1,"right":-3,"top":2})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.rect.serialize()), c.written);
        EXPECT_EQ(Cfg::Rect(obj(c.written)), c.rect) << c.written;
        EXPECT_EQ(c.rect.isZeroes(), std::string(c.written) == "{}");
    }
    EXPECT_EQ(Cfg::Rect(json::Value()), Cfg::Rect());
    // 4294967297 is 2^32 + 1; cut to 32 bits it leaves 1. The fraction and the text are not
    // integers and count as 0.
    EXPECT_EQ(Cfg::Rect(obj(R"({"left":4294967297,"top":1.5,"right":"3"})")), Cfg::Rect(1, 0, 0, 0));
    // An empty array is still an array and throws, while the empty handle above gives the zero
    // rectangle.
    EXPECT_THROW(Cfg::Rect(json::Value(json::Array())), json::Exc);
    EXPECT_NE(Cfg::Rect(1, 0, 0, 0), Cfg::Rect(0, 1, 0, 0));

    EXPECT_EQ(text(Cfg::Point(0, 0).serialize()), "{}");
    // One coordinate other than 0 brings both into the output; reading fills in a missing x as 0.
    EXPECT_EQ(text(Cfg::Point(0, -2).serialize()), R"({"x":0,"y":-2})");
    EXPECT_EQ(Cfg::Point(obj(R"({"y":-2})")), Cfg::Point(0, -2));
    EXPECT_EQ(Cfg::Point(json::Value()), Cfg::Point());
    EXPECT_THROW(Cfg::Point(json::Value("p")), json::Exc);
    EXPECT_TRUE(Cfg::Point().isZeroes());
}

// fixDBName changes its argument in place and returns whether it replaced anything. One bad
// character becomes one underscore, so the length in bytes stays the same.
TEST(CfgApp, FixDBName)
{
    struct Case {
        std::string in;
        const char* out;
        bool changed;
    };
    // Nine forbidden characters give nine underscores. Control characters count as forbidden too:
    // tab gives one underscore, 0x1f and the zero byte give two in a row. The input is a
    // std::string because a plain literal would end at the zero byte. Spaces and the bytes of a
    // UTF-8 letter stay.
    const Case cases[] = {
        {"a:b/c", "a_b_c", true},
        {"abc", "abc", false},
        {R"(\/:*?|"><)", "_________", true},
        {std::string("a\tb\x1f") + '\0' + "c", "a_b__c", true},
        {"caf\xc3\xa9 db", "caf\xc3\xa9 db", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        std::string name = c.in;
        EXPECT_EQ(App::fixDBName(name), c.changed) << c.in;
        EXPECT_EQ(name, c.out);
    }
}

TEST(CfgApp, DatabaseName)
{
    EXPECT_EQ(App::DBNAME_USE_USER_NAME, "");
    EXPECT_EQ(App::DBNAME_USE_PARENT_NAME, "*");
    EXPECT_EQ(App::DBNAME_USE_USER_NAME_UI, "Use User Node Name");
    EXPECT_EQ(App::DBNAME_USE_PARENT_NAME_UI, "Use Parent Node Name");

    struct Case {
        const char* dbName;
        App::DBNameType type;
        const char* restored;
        const char* forUser; // for u=joe/o=sales/a=acme
        const char* forRootUser; // for u=joe/
    };
    // The two display texts are recognised by how they begin, so "Use User Node Name (joe)" still
    // means the user's name. "*" has to be the whole value: "*x" is an explicit name. The restored
    // column shows display texts turned back into the stored short forms.
    const Case cases[] = {
        {"", App::USER_NODE_NAME, "", "joe", "joe"},
        {"Use User Node Name", App::USER_NODE_NAME, "", "joe", "joe"},
        {"Use User Node Name (joe)", App::USER_NODE_NAME, "", "joe", "joe"},
        {"*", App::PARENT_NODE_NAME, "*", "sales", ""},
        {"Use Parent Node Name", App::PARENT_NODE_NAME, "*", "sales", ""},
        {"Use Parent Node Name+", App::PARENT_NODE_NAME, "*", "sales", ""},
        {"*x", App::EXPLICIT_NAME, "*x", "*x", "*x"},
        {"main", App::EXPLICIT_NAME, "main", "main", "main"},
    };
    for (const Case& c : cases) {
        App app(obj("{}"), false);
        // The name comes in through the parent, so the value is inherited; the check at the end of
        // the loop expects restoring to keep that flag.
        app.deserializeParent(json::Object{{"db_name", c.dbName}}, true);
        EXPECT_EQ(app.dbNameType(), c.type) << c.dbName;
        EXPECT_EQ(app.getDBName(Cfg::Id("u=joe/o=sales/a=acme"), false), c.forUser) << c.dbName;
        // The second token of "u=joe/" is empty, so a name taken from the parent is empty here.
        EXPECT_EQ(app.getDBName(Cfg::Id("u=joe/"), false), c.forRootUser) << c.dbName;
        // With true as the second argument the result is the account's name whatever db_name says,
        // and empty for a node outside an account.
        EXPECT_EQ(app.getDBName(Cfg::Id("u=joe/o=sales/a=acme"), true), "acme") << c.dbName;
        EXPECT_EQ(app.getDBName(Cfg::Id("u=joe/"), true), "") << c.dbName;
        app.restoreDBNameFromUI();
        EXPECT_EQ(app.field<AppFieldIdxs::DB_NAME>().value, (Cfg::Value<std::string>{c.restored, true})) << c.dbName;
    }
    // The parent's name is that of the second token, whatever its type.
    App parentNamed(obj(R"({"db_name":"*"})"), false);
    // Here the second token is the account itself, which gives "acme"; an invalid id gives an
    // empty name.
    EXPECT_EQ(parentNamed.getDBName(Cfg::Id(std::string("u=joe/a=acme"), false), false), "acme");
    EXPECT_EQ(parentNamed.getDBName(Cfg::Id(), false), "");
}

TEST(CfgApp, DatabaseHostAndPort)
{
    struct Case {
        const char* dbHost;
        bool inherited;
        bool useHostName;
        const char* host;
        const char* port;
    };
    // A host without a port gets 45678, and an empty setting falls back to the host passed in.
    // With useHostName the setting is ignored including its port, so 5000 turns into 45678. The
    // brackets around an IPv6 address are removed. The second and third rows differ only in the
    // inherited flag, which changes nothing.
    const Case cases[] = {
        {"dbsrv:5000", false, false, "dbsrv", "5000"},
        {"dbsrv", false, false, "dbsrv", "45678"},
        {"dbsrv", true, false, "dbsrv", "45678"},
        {"", false, false, "here", "45678"},
        {"dbsrv:5000", false, true, "here", "45678"},
        {"[::1]:7000", false, false, "::1", "7000"},
    };
    for (const Case& c : cases) {
        App app(obj("{}"), false);
        app.field<AppFieldIdxs::DB_HOST>().value = {c.dbHost, c.inherited};
        const Ipc::HostPort address = app.getDBHostPort("here", c.useHostName);
        EXPECT_EQ(address.host, c.host) << c.dbHost;
        EXPECT_EQ(address.port, c.port) << c.dbHost;
    }
}

} // namespace
