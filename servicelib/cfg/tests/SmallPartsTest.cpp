// The small parts and their element types: registration, departments in both JSON
// shapes, profiles, the purchase order and the internet links.
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/cfg/tests/CfgTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cfgtest::obj;
using cfgtest::text;

namespace {

TEST(CfgReg, Registration)
{
    const Cfg::Reg registered("joe@example.org");
    EXPECT_EQ(text(registered.serialize()), R"({"email":"joe@example.org"})");
    EXPECT_TRUE(registered.isRegistered());
    // An empty address does not register the node, but it is still written as "" because it is an
    // own value and not an absent one.
    EXPECT_FALSE(Cfg::Reg(std::string()).isRegistered());
    EXPECT_EQ(text(Cfg::Reg(std::string()).serialize()), R"({"email":""})");

    // An e-mail that only comes from an ancestor does not register the node.
    Cfg::Reg inherited(obj("{}"), false);
    // Combining fills in the address but leaves its mark inherited. isRegistered() needs an own,
    // non-empty address, so reading the field alone is not enough to tell.
    inherited.combineParent(registered);
    EXPECT_EQ(inherited.field<Cfg::RegFieldIdxs::EMAIL>().value.value, "joe@example.org");
    EXPECT_FALSE(inherited.isRegistered());
    EXPECT_TRUE(Cfg::Reg(obj(R"({"email":"a@b"})"), false).isRegistered());
}

TEST(CfgDepartment, Forms)
{
    struct Case {
        Cfg::Department dep;
        const char* written;
        const char* ui;
    };
    // The description picks the JSON shape: with one, an object is written; without one, the bare
    // name. An empty name is still a valid string.
    const Case cases[] = {
        {{"Sales", "Team"}, R"({"descrip":"Team","name":"Sales"})", "Sales = Team"},
        {{"Sales", ""}, R"("Sales")", "Sales"},
        {{"", ""}, R"("")", ""},
    };
    for (const Case& c : cases) {
        const json::Value written = c.dep.serialize();
        EXPECT_EQ(text(written), c.written);
        EXPECT_EQ(c.dep.valForUI(), c.ui);
        // Reading back what was written must give an equal department in both shapes.
        EXPECT_EQ(Cfg::Department(written), c.dep) << c.written;
    }
    // A description of the wrong type is read as empty, while a missing or wrongly typed name is
    // an error, as the next inputs show.
    EXPECT_EQ(Cfg::Department(obj(R"({"name":"HR","descrip":3})")), Cfg::Department("HR", ""));

    const char* bad[] = {R"({"descrip":"x"})", R"({"name":5})"};
    for (const char* input : bad)
        EXPECT_THROW(Cfg::Department(obj(input)), json::Exc) << input;
    EXPECT_THROW(Cfg::Department(json::Value(5)), json::Exc);
    EXPECT_THROW(Cfg::Department(json::NULL_VALUE), json::Exc);
    EXPECT_THROW(Cfg::Department(json::Value(json::Array())), json::Exc);

    Cfg::Department renamed("Old", "d");
    // Only the name changes; the description "d" stays. Equality covers the description too and
    // minds its letter case.
    renamed.changeName("New");
    EXPECT_EQ(renamed, Cfg::Department("New", "d"));
    EXPECT_NE(renamed, Cfg::Department("New", "D"));
}

TEST(CfgDepartments, SingleListValue)
{
    struct Case {
        const char* input;
        bool inherited;
        std::vector<Cfg::Department> vals;
    };
    // The inherited mark wraps the list as a whole, not its elements. An absent list counts as
    // inherited, an empty array as the node's own empty list.
    const Case cases[] = {
        {R"({"vals":{"inh":true}})", true, {}},
        {R"({"vals":{"inh":true,"v":["A"]}})", true, {{"A", ""}}},
        {R"({"vals":["A",{"name":"B","descrip":"b"}]})", false, {{"A", ""}, {"B", "b"}}},
        {R"({"vals":[]})", false, {}},
        {R"({})", true, {}},
    };
    for (const Case& c : cases) {
        const Cfg::Departments deps(obj(c.input), true);
        const auto& vals = deps.field<Cfg::DepFieldIdxs::VALS>().value;
        EXPECT_EQ(vals.inherited, c.inherited) << c.input;
        EXPECT_EQ(vals.value, c.vals) << c.input;
        // empty() looks at the elements alone; an inherited list with "A" in it is not empty.
        EXPECT_EQ(deps.empty(), c.vals.empty()) << c.input;
    }
    const char* bad[] = {R"({"vals":"A"})", R"({"vals":[5]})", R"({"vals":[{"descrip":"x"}]})",
                         R"({"list_mode":"yes"})"};
    for (const char* input : bad)
        EXPECT_THROW(Cfg::Departments(obj(input), false), json::Exc) << input;

    // While the list is inherited an ancestor replaces it whole; an own list stays.
    Cfg::Departments inherited(obj("{}"), false);
    // The list stays marked inherited after the first call, so the second one replaces P1 and P2
    // with Q instead of adding to them. The ancestor applied last wins.
    inherited.deserializeParent(obj(R"({"vals":["P1","P2"]})"), true);
    inherited.deserializeParent(obj(R"({"vals":["Q"]})"), true);
    EXPECT_EQ(inherited.field<Cfg::DepFieldIdxs::VALS>().value.value, (std::vector<Cfg::Department>{{"Q", ""}}));
    Cfg::Departments own(obj(R"({"vals":["Mine"]})"), false);
    own.deserializeParent(obj(R"({"vals":["Q"]})"), true);
    // Neither way of taking over a parent touches an own list.
    own.combineParent(inherited);
    EXPECT_EQ(own.field<Cfg::DepFieldIdxs::VALS>().value.value, (std::vector<Cfg::Department>{{"Mine", ""}}));
    EXPECT_FALSE(inherited.empty());
}

TEST(CfgProfiles, ElementsAreObjects)
{
    // A profile is written as an object even without a description, unlike a department, which
    // shrinks to its bare name.
    EXPECT_EQ(text(Cfg::Profile("P", "").serialize()), R"({"name":"P"})");
    EXPECT_EQ(text(Cfg::Profile("P", "d").serialize()), R"({"descrip":"d","name":"P"})");
    EXPECT_EQ(Cfg::Profile(obj(R"({"name":"P","descrip":"d"})").asObject()), Cfg::Profile("P", "d"));
    // As with departments, a description of the wrong type reads as empty.
    EXPECT_EQ(Cfg::Profile(obj(R"({"name":"P","descrip":[]})").asObject()).descr(), "");

    // Here the inherited mark sits on each element, and its "v" must be an object. Bare strings,
    // which departments accept, are refused.
    const char* bad[] = {
        R"({"vals":["P"]})",
        R"({"vals":[{"descrip":"d"}]})",
        R"({"vals":[{"name":1}]})",
        R"({"vals":[{"inh":true,"v":"P"}]})",
        R"({"vals":[{"inh":true}]})",
        R"({"vals":{"name":"P"}})",
    };
    for (const char* input : bad) {
        // EXPECT_THROW cannot look at the message, hence the try block. rfind with position 0
        // tests the start of the text only, so 0 means that the prefix is there.
        try {
            Cfg::Profiles(obj(input), true);
            ADD_FAILURE() << input << " was accepted";
        } catch (const json::Exc& e) {
            EXPECT_EQ(std::string(e.what()).rfind("JSON error: Wrong type: ", 0), 0u) << input;
        }
    }

    // The inherited "B" is held but not written, since inherited values are not kept.
    const Cfg::Profiles profiles(obj(R"({"vals":[{"name":"A"},{"inh":true,"v":{"name":"B"}}]})"), false);
    EXPECT_FALSE(profiles.empty());
    EXPECT_TRUE(Cfg::Profiles(obj("{}"), false).empty());
    EXPECT_EQ(text(profiles.serialize()), R"({"vals":[{"name":"A"}]})");
    // A list of inherited elements only writes nothing without kept values.
    EXPECT_TRUE(Cfg::Profiles(obj(R"({"vals":[{"inh":true,"v":{"name":"B"}}]})"), false).serialize().isEmpty());
}

TEST(CfgPO, PurchaseOrder)
{
    const Cfg::PO po(obj(R"({"code":"PO-1","expiry":1700000000})"), false);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(po.field<Cfg::POFieldIdxs::CODE>().value, (Cfg::Value<std::string>{"PO-1", false}));
    EXPECT_EQ(po.field<Cfg::POFieldIdxs::EXPIRY>().value, (Cfg::Value<long long>{1700000000LL, false}));
    // Numbers and strings are not converted into each other, in either direction.
    EXPECT_THROW(Cfg::PO(obj(R"({"expiry":"1700000000"})"), false), json::Exc);
    EXPECT_THROW(Cfg::PO(obj(R"({"code":1})"), false), json::Exc);
}

TEST(CfgInet, ReadsBackTheSameObject)
{
    // The texts are compared literally, so the keys must stand in alphabetical order, as the
    // writer puts them. The first input shows that members not given are not written, the second
    // that -1 passes through unchanged.
    const char* inputs[] = {
        R"({"status_update_hours":5})",
        R"({"contact_url":"c","help_url":"h","live_help_url":"l","lodged_alarm_hours":2,)"
        R"("status_update_hours":-1,"submitted_alarm_hours":1,"wizard_image":"w"})",
    };
    for (const char* input : inputs)
        EXPECT_EQ(text(Cfg::Inet(obj(input), false).serialize()), input);
    EXPECT_EQ(Cfg::Inet::DEF_STATUS_UPDATE_HOURS, 2);
    EXPECT_EQ(Cfg::Inet::PART_NAME, "inet");
    EXPECT_EQ(Cfg::Reg::PART_NAME, "reg");
    EXPECT_EQ(Cfg::PO::PART_NAME, "po");
    EXPECT_EQ(Cfg::Departments::PART_NAME, "deps");
    EXPECT_EQ(Cfg::Profiles::PART_NAME, "profiles");
}

} // namespace
