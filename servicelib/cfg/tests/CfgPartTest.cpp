// The generic part machinery, shown through the real parts: what is written, how the
// wrapped and plain forms read back, how ancestors merge in and how linked fields agree.
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/cfg/tests/CfgTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cfgtest::fieldValues;
using cfgtest::obj;
using cfgtest::text;

namespace {

// A profile list as "A X+ P" (a trailing + marks an inherited element).
template <typename PartT>
std::string listText(const PartT& part)
{
    std::string out;
    for (const auto& e : part.template field<Cfg::ProfFieldIdxs::VALS>().value) {
        // The separator goes in front of each element except the first, so an empty list gives an
        // empty text and no trailing space needs trimming.
        if (!out.empty())
            out += ' ';
        out += e.value.name() + (e.inherited ? "+" : "");
    }
    return out;
}

// Holds no state; it exists so that the typed test below runs once per part type. A part added to
// PartTypes gets the same checks with no further code, as long as it has FIELD_COUNT and the
// two-argument constructor.
template <typename PartT>
class EveryPart : public ::testing::Test {};
using PartTypes = ::testing::Types<Cfg::App, Cfg::Reg, Cfg::Inet, Cfg::PO, Cfg::Departments, Cfg::Profiles>;
TYPED_TEST_SUITE(EveryPart, PartTypes);

TYPED_TEST(EveryPart, UnsetPartWritesNothingOrOnlyWrappedDefaults)
{
    // The second constructor argument says whether inherited values are kept. An empty json::Value
    // sets no field, so every field stays inherited, and with false inherited fields are left out
    // of the output altogether.
    const TypeParam plain(json::Value(), false);
    EXPECT_TRUE(plain.serialize().isEmpty());

    const TypeParam keeping(json::Value(), true);
    const json::Value written = keeping.serialize();
    ASSERT_TRUE(written.isObject());
    // With true, no field may be skipped: Reg must write 1 key and Departments 4, so a reader of
    // the output sees the complete part.
    EXPECT_EQ(written.asObject().size(), TypeParam::FIELD_COUNT);
    for (const auto& [key, member] : written.asObject()) {
        // A list whose elements each carry their own inherited flag has no flag for the whole
        // list, so it is written as a bare array. Unset, it is just []. Everything else must come
        // as an object with "inh" and "v".
        if (member.isArray()) {
            EXPECT_TRUE(member.asArray().empty()) << key;
            continue;
        }
        ASSERT_TRUE(member.isObject()) << key;
        EXPECT_EQ(member.asObject()["inh"], json::Value(true)) << key;
        EXPECT_TRUE(member.asObject().hasField("v")) << key;
    }

    // Wrapped defaults read back into the same all-inherited part.
    const TypeParam reread(written, true);
    EXPECT_EQ(fieldValues(reread), fieldValues(keeping));
}

TEST(CfgPart, WrittenFormOfUnsetParts)
{
    EXPECT_EQ(text(Cfg::Reg(json::Value(), true).serialize()), R"({"email":{"inh":true,"v":""}})");
    EXPECT_EQ(text(Cfg::Profiles(json::Value(), true).serialize()), R"({"vals":[]})");
    // The vals of Departments are inherited or own as one unit, so the whole list sits inside one
    // wrapper, unlike the bare array of Profiles above. Keys are expected in alphabetical order.
    EXPECT_EQ(text(Cfg::Departments(json::Value(), true).serialize()),
              R"({"alert":{"inh":true,"v":""},"list_mode":{"inh":true,"v":false},)"
              R"("regex":{"inh":true,"v":""},"vals":{"inh":true,"v":[]}})");
}

TEST(CfgPart, BadMembersThrowTheWrapperErrorAndKeepEarlierFields)
{
    struct Case {
        const char* input;
        const char* error;
    };
    // An object counts as a wrapper only when "inh" is exactly the boolean true. With false or 1
    // the object itself is taken as the plain value, hence "Wrong type: object". A real wrapper
    // without "v" reads an empty value, hence "Wrong type: empty".
    const Case cases[] = {
        {R"({"email":{"inh":true}})", "JSON error: Wrong type: empty. Expected type: string"},
        {R"({"email":{"inh":false,"v":"a"}})", "JSON error: Wrong type: object. Expected type: string"},
        {R"({"email":null})", "JSON error: Wrong type: null. Expected type: string"},
        {R"({"email":7})", "JSON error: Wrong type: integer. Expected type: string"},
        {R"({"email":{"inh":1,"v":"a"}})", "JSON error: Wrong type: object. Expected type: string"},
    };
    for (const Case& c : cases) {
        try {
            Cfg::Reg reg(obj(c.input), false);
            // Reached only when the constructor does not throw; without it an accepted bad input
            // would pass the test silently.
            ADD_FAILURE() << c.input << " was accepted";
        } catch (const json::Exc& e) {
            EXPECT_STREQ(e.what(), c.error) << c.input;
        }
    }

    // The part itself must be an object. An array or a text is refused, although an entirely empty
    // value is accepted as a part with nothing set.
    EXPECT_THROW(Cfg::Reg(json::Value(json::Array()), false), json::Exc);
    EXPECT_THROW(Cfg::Reg(json::Value("text"), false), json::Exc);

    // Fields before the bad one keep what they read; the bad one and those after it
    // keep their old state.
    Cfg::Inet inet(obj(R"({"help_url":"old","status_update_hours":3})"), false);
    // The part's field order decides here: live_help_url is read first and takes "x", help_url
    // then fails on 5, and status_update_hours is never reached, so it stays 3 and not 9. There is
    // no rollback, so after a caught error the part can hold a mix of old and new values.
    EXPECT_THROW(inet.deserialize(obj(R"({"live_help_url":"x","help_url":5,"status_update_hours":9})")),
                 json::Exc);
    const auto& f = inet;
    EXPECT_EQ(f.field<Cfg::InetFieldIdxs::LIVE_HELP_URL>().value, (Cfg::Value<std::string>{"x", false}));
    EXPECT_EQ(f.field<Cfg::InetFieldIdxs::HELP_URL>().value, (Cfg::Value<std::string>{"old", false}));
    EXPECT_EQ(f.field<Cfg::InetFieldIdxs::STATUS_UPDATE_HOURS>().value, (Cfg::Value<int>{3, false}));
}

TEST(CfgPart, IntegersKeepTheirLow32Bits)
{
    // 4294967301 is 2^32 + 5. The int field drops the upper half and keeps 5 without an error,
    // while the expiry of PO is 64 bits wide and keeps the whole number.
    const Cfg::Inet inet(obj(R"({"status_update_hours":4294967301})"), false);
    EXPECT_EQ(inet.field<Cfg::InetFieldIdxs::STATUS_UPDATE_HOURS>().value.value, 5);
    const Cfg::PO po(obj(R"({"expiry":4294967301})"), false);
    EXPECT_EQ(po.field<Cfg::POFieldIdxs::EXPIRY>().value.value, 4294967301LL);
}

// A profiles part holding [own A, inherited X], and a departments part with an own
// list, an inherited mode taken from an ancestor and an own alert.
struct Mixed {
    Cfg::Profiles profiles{obj(R"({"vals":[{"name":"A"},{"inh":true,"v":{"name":"X","descrip":"x"}}]})"), true};
    Cfg::Departments deps{obj(R"({"vals":["Sales",{"name":"HR","descrip":"People"}],"alert":"!"})"), true};
    // Runs after the member initialisers, so deps already holds its own fields. list_mode and
    // regex were unset and take the ancestor's values as inherited; alert is already "!" and keeps
    // it.
    Mixed() { deps.deserializeParent(obj(R"({"list_mode":true,"regex":"r","alert":"ignored"})"), true); }
};

TEST(CfgPart, RoundTripKeepsEverythingOnlyWithInheritedValues)
{
    const Mixed m;
    // Guards the fixture: if the inherited X were lost on reading, the comparisons below would
    // compare the wrong thing and still agree.
    ASSERT_EQ(listText(m.profiles), "A X+");

    const Cfg::Profiles profilesBack(m.profiles.serialize(), true);
    EXPECT_EQ(fieldValues(profilesBack), fieldValues(m.profiles));
    const Cfg::Departments depsBack(m.deps.serialize(), true);
    EXPECT_EQ(fieldValues(depsBack), fieldValues(m.deps));

    // Without kept inherited values the inherited ones come back as unset defaults.
    const Cfg::Profiles profilesOwnOnly(Cfg::Profiles(m.profiles.serialize(), false).serialize(), false);
    // The data goes through two reads and two constructors that do not keep inherited values, so
    // only the own A can survive. X is gone for good, since nothing in the output mentions it.
    EXPECT_EQ(listText(profilesOwnOnly), "A");
    const Cfg::Departments depsOwnOnly(Cfg::Departments(m.deps.serialize(), false).serialize(), false);
    // A department given as a text is written as a text again, and one with a description as an
    // object. list_mode and regex came from the ancestor, so they are missing here and read back
    // below as false and "", both inherited.
    EXPECT_EQ(text(depsOwnOnly.serialize()), R"({"alert":"!","vals":["Sales",{"descrip":"People","name":"HR"}]})");
    EXPECT_EQ(depsOwnOnly.field<Cfg::DepFieldIdxs::LIST_MODE>().value, (Cfg::Value<bool>{false, true}));
    EXPECT_EQ(depsOwnOnly.field<Cfg::DepFieldIdxs::REGEX>().value, (Cfg::Value<std::string>{"", true}));
}

TEST(CfgPart, ListMergeOrders)
{
    struct Case {
        const char* name;
        const char* node;     // the node's own part object (kept inherited values)
        const char* ancestor; // an ancestor's part object, or "" for combineParent's parent
        bool insertAfterOwn;
        bool combine;
        const char* combineParent;
        const char* expected;
    };
    // Own elements come first and inherited ones after them. For the node "A X+" and the parent "P
    // Q", insertAfterOwn puts the parent's items at the first inherited position, giving "A P+ Q+
    // X+"; otherwise they go to the end, giving "A X+ P+ Q+". Combining cuts the list at its first
    // inherited element, so in "A B+ C" even the own C is dropped before D is added.
    const Case cases[] = {
        {"parent items go ahead of older inherited ones", R"({"vals":[{"name":"A"},{"inh":true,"v":{"name":"X"}}]})",
         R"({"vals":[{"name":"P"},{"name":"Q"}]})", true, false, "", "A P+ Q+ X+"},
        {"parent items appended", R"({"vals":[{"name":"A"},{"inh":true,"v":{"name":"X"}}]})",
         R"({"vals":[{"name":"P"},{"name":"Q"}]})", false, false, "", "A X+ P+ Q+"},
        {"wrapped parent items are inherited too", R"({"vals":[{"name":"A"}]})",
         R"({"vals":[{"inh":true,"v":{"name":"P"}},{"name":"Q"}]})", true, false, "", "A P+ Q+"},
        {"an empty parent list adds nothing", R"({"vals":[{"name":"A"}]})", R"({"vals":[]})", true, false, "",
         "A"},
        {"a parent without the list adds nothing", R"({"vals":[{"name":"A"}]})", R"({})", true, false, "", "A"},
        {"combine replaces everything from the first inherited element",
         R"({"vals":[{"name":"A"},{"inh":true,"v":{"name":"B"}},{"name":"C"}]})", "", false, true,
         R"({"vals":[{"name":"D"}]})", "A D+"},
        {"combine takes the parent's inherited elements too", R"({"vals":[{"name":"A"}]})", "", false, true,
         R"({"vals":[{"name":"D"},{"inh":true,"v":{"name":"E"}}]})", "A D+ E+"},
    };
    for (const Case& c : cases) {
        Cfg::Profiles part(obj(c.node), true);
        // The two merges take different inputs: combineParent needs a finished part,
        // deserializeParent the raw JSON of the ancestor. Only the first one discards inherited
        // elements the node already holds.
        if (c.combine)
            part.combineParent(Cfg::Profiles(obj(c.combineParent), true));
        else
            part.deserializeParent(obj(c.ancestor), c.insertAfterOwn);
        EXPECT_EQ(listText(part), c.expected) << c.name;
    }

    // Reading {"vals": []} into a list leaves it as it was.
    Cfg::Profiles part(obj(R"({"vals":[{"name":"A"}]})"), false);
    part.deserialize(obj(R"({"vals":[]})"));
    EXPECT_EQ(listText(part), "A");
}

TEST(CfgPart, AncestorsFillOnlyInheritedSingleValues)
{
    Cfg::Inet inet(obj(R"({"help_url":"own"})"), false);
    // The flag passed here concerns list positions only. It is true in this call and false in the
    // next, and both still fill the inherited single values.
    inet.deserializeParent(obj(R"({"help_url":"p1","contact_url":"p1","status_update_hours":4})"), true);
    // A later ancestor overwrites what an earlier one filled in, so contact_url goes from "p1" to
    // "p2". status_update_hours is absent here and stays 4. Callers must therefore start with the
    // most distant ancestor and end with the nearest.
    inet.deserializeParent(obj(R"({"help_url":"p2","contact_url":"p2"})"), false);
    EXPECT_EQ(inet.field<Cfg::InetFieldIdxs::HELP_URL>().value, (Cfg::Value<std::string>{"own", false}));
    EXPECT_EQ(inet.field<Cfg::InetFieldIdxs::CONTACT_URL>().value, (Cfg::Value<std::string>{"p2", true}));
    EXPECT_EQ(inet.field<Cfg::InetFieldIdxs::STATUS_UPDATE_HOURS>().value, (Cfg::Value<int>{4, true}));
    // Merged values are not the node's own: they are not written without kept values.
    EXPECT_EQ(text(inet.serialize()), R"({"help_url":"own"})");

    // combineParent copies the parent's values whatever the parent's flags.
    Cfg::Inet child(obj(R"({"contact_url":"mine"})"), false);
    // help_url is inet's own value but arrives in the child marked inherited, since from the
    // child's side it comes from above. The child's own contact_url is not touched.
    child.combineParent(inet);
    EXPECT_EQ(child.field<Cfg::InetFieldIdxs::HELP_URL>().value, (Cfg::Value<std::string>{"own", true}));
    EXPECT_EQ(child.field<Cfg::InetFieldIdxs::CONTACT_URL>().value, (Cfg::Value<std::string>{"mine", false}));

    // Ancestor objects must hold plain values: a wrapper is a wrong-type error for a
    // text, and reads as a zero rectangle for the print area.
    Cfg::Reg reg(json::Value(), false);
    EXPECT_THROW(reg.deserializeParent(obj(R"({"email":{"inh":true,"v":"x"}})"), true), json::Exc);
    EXPECT_THROW(reg.deserializeParent(json::Value(json::Array()), true), json::Exc);
    Cfg::App app(obj(R"({})"), false);
    app.deserializeParent(obj(R"({"print_area":{"left":1,"top":2,"right":3,"bottom":4}})"), true);
    EXPECT_EQ(app.field<Cfg::AppFieldIdxs::PRINT_AREA>().value, (Cfg::Value<Cfg::Rect>{{1, 2, 3, 4}, true}));
    // The rectangle is read straight from the outer object, which has only "inh" and "v" and none
    // of the four sides. All sides become 0, and the 1, 2, 3, 4 merged just before are overwritten
    // without an error.
    app.deserializeParent(obj(R"({"print_area":{"inh":true,"v":{"left":5}}})"), true);
    EXPECT_EQ(app.field<Cfg::AppFieldIdxs::PRINT_AREA>().value, (Cfg::Value<Cfg::Rect>{{}, true}));
}

TEST(CfgPart, EffectivePartFromTopmostAncestorDown)
{
    // Stored parts of a user and its three ancestors (global root, account, unit).
    const char* node = R"({"app":{"db_name":"mine"},"profiles":{"vals":[{"name":"U"}]}})";
    // The order of this array matters: it runs from the root down to the unit, because each merge
    // below overwrites the inherited values of the one before.
    const char* ancestors[] = {
        R"({"app":{"db_host":"root","retention_days":30},"profiles":{"vals":[{"name":"R"}]}})",
        R"({"app":{"db_host":"acct","db_name":"acct"},"profiles":{"vals":[{"name":"A1"},{"name":"A2"}]}})",
        R"({"app":{"notes":"unit"},"profiles":{"vals":[{"name":"O"}]}})",
    };
    Cfg::App app(obj(node).asObject()["app"], false);
    Cfg::Profiles profiles(obj(node).asObject()["profiles"], false);
    for (const char* a : ancestors) {
        app.deserializeParent(obj(a).asObject()["app"], true);
        // Passing true places each new ancestor directly behind the own elements, so the nearest
        // one ends up first. The list grows from "U" to "U R+", then "U A1+ A2+ R+", then "U O+
        // A1+ A2+ R+".
        profiles.deserializeParent(obj(a).asObject()["profiles"], true);
    }
    EXPECT_EQ(listText(profiles), "U O+ A1+ A2+ R+");
    EXPECT_EQ(app.field<Cfg::AppFieldIdxs::DB_NAME>().value, (Cfg::Value<std::string>{"mine", false}));
    EXPECT_EQ(app.field<Cfg::AppFieldIdxs::DB_HOST>().value, (Cfg::Value<std::string>{"acct", true}));
    EXPECT_EQ(app.field<Cfg::AppFieldIdxs::RETENTION_DAYS>().value, (Cfg::Value<int>{30, true}));
    // The unit sets notes to "unit", yet the node still reports none: notes are not taken over
    // from ancestors as the other fields are.
    EXPECT_EQ(app.notes(), "");
}

// Two fields of a kind that cannot be derived from each other, linked to each other.
enum class PairIdxs : std::size_t { NAME, COUNT };
using PairFields =
    std::tuple<Cfg::SingleField<std::string, Cfg::Value<int>>, Cfg::SingleField<int, Cfg::Value<std::string>>>;

// The value types int and std::string have no rule for deriving one from the other, so the link
// step can only compare the two fields and fail, unlike the deviation pair of App.
class LinkedPair : public Cfg::Part<PairIdxs, PairFields> {
public:
    LinkedPair() : Part(false, PairFields{Cfg::initSingle<std::string, Cfg::Value<int>>("name"),
                                          Cfg::initSingle<int, Cfg::Value<std::string>>("count", 0)})
    {
        // Each link is a plain address inside this same object, so it can be set only here, after
        // the base part has its fields in place.
        field<PairIdxs::NAME>().link = &field<PairIdxs::COUNT>().value;
        field<PairIdxs::COUNT>().link = &field<PairIdxs::NAME>().value;
    }
};

TEST(CfgPart, LinkStep)
{
    using Cfg::Deviation;
    struct Case {
        const char* input;
        Cfg::Value<bool> loose;
        Cfg::Value<Deviation> deviation;
    };
    // An own value fills its inherited partner and makes it own: loose true gives LOOSE, and a
    // deviation of 2 gives loose true. Two own values are left as they are, even false with EXACT.
    // An inherited value pushes nothing, so a wrapped loose true leaves the deviation at STRICT.
    const Case cases[] = {
        {R"({"loose_letter_deviation":true})", {true, false}, {Deviation::LOOSE, false}},
        {R"({"loose_letter_deviation":false})", {false, false}, {Deviation::STRICT, false}},
        {R"({"letter_deviation":2})", {true, false}, {Deviation::EXACT, false}},
        {R"({"letter_deviation":0})", {false, false}, {Deviation::STRICT, false}},
        {R"({"loose_letter_deviation":false,"letter_deviation":2})", {false, false}, {Deviation::EXACT, false}},
        {R"({"loose_letter_deviation":{"inh":true,"v":true},"letter_deviation":2})", {true, false},
         {Deviation::EXACT, false}},
        {R"({"loose_letter_deviation":{"inh":true,"v":true}})", {true, true}, {Deviation::STRICT, true}},
        {R"({})", {false, true}, {Deviation::STRICT, true}},
    };
    for (const Case& c : cases) {
        const Cfg::App app(obj(c.input), true);
        EXPECT_EQ(app.field<Cfg::AppFieldIdxs::LOOSE_LETTER_DEVIATION>().value, c.loose) << c.input;
        EXPECT_EQ(app.field<Cfg::AppFieldIdxs::LETTER_DEVIATION>().value, c.deviation) << c.input;
    }

    // A pair set apart by a caller is written in its linked form; the part stays as set.
    Cfg::App app(obj("{}"), false);
    // Writing to the field directly bypasses the link step, so the two fields disagree until the
    // part is serialized. The output has loose true derived from EXACT, while the part still holds
    // it as inherited.
    app.field<Cfg::AppFieldIdxs::LETTER_DEVIATION>().value = {Deviation::EXACT, false};
    EXPECT_EQ(text(app.serialize()), R"({"letter_deviation":2,"loose_letter_deviation":true})");
    EXPECT_TRUE(app.field<Cfg::AppFieldIdxs::LOOSE_LETTER_DEVIATION>().value.inherited);

    // Any other linked pair must agree, or the operation fails.
    LinkedPair pair;
    EXPECT_TRUE(pair.serialize().isEmpty());
    // Both fields are marked own before the read. When name is read, count already counts as set,
    // and the other way round, so both checks pass.
    pair.field<PairIdxs::NAME>().value = {"n", false};
    pair.field<PairIdxs::COUNT>().value = {0, false};
    pair.deserialize(obj(R"({"name":"a","count":1})"));
    EXPECT_EQ(text(pair.serialize()), R"({"count":1,"name":"a"})");
    // Each field is checked against its partner's state right after it is read, so a
    // part that sets neither cannot take one of them, nor both.
    for (const char* input : {R"({"name":"a"})", R"({"count":1})", R"({"name":"a","count":1})"}) {
        // A fresh part for each input, because a failed read can leave its first field changed. In
        // the third input name is checked while count is still unset, so it fails before count is
        // read.
        LinkedPair p;
        try {
            p.deserialize(obj(input));
            ADD_FAILURE() << input << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), Cfg::LINK_MISMATCH_ERROR) << input;
        }
    }
    LinkedPair apart;
    apart.field<PairIdxs::COUNT>().value = {5, false};
    // Serializing runs the same check as reading: count is own and name is not, so writing fails
    // instead of producing half a pair.
    EXPECT_THROW(apart.serialize(), std::runtime_error);
}

TEST(CfgPart, CopiesAndMovesOfTheAppLinkTheirOwnFields)
{
    using Cfg::AppFieldIdxs;
    // Links are addresses, so a memberwise copy would still point into the source object. Both
    // directions are compared, as either one alone could be left behind.
    auto linkedToItself = [](const Cfg::App& app) {
        return app.field<AppFieldIdxs::LOOSE_LETTER_DEVIATION>().link ==
                   &app.field<AppFieldIdxs::LETTER_DEVIATION>().value &&
               app.field<AppFieldIdxs::LETTER_DEVIATION>().link ==
                   &app.field<AppFieldIdxs::LOOSE_LETTER_DEVIATION>().value;
    };
    const Cfg::App original(obj(R"({"db_name":"x"})"), true);
    Cfg::App copied(original);
    Cfg::App assigned;
    assigned = original;
    Cfg::App moveSource(original);
    Cfg::App moved(std::move(moveSource));
    Cfg::App moveAssigned;
    // The source is a temporary that dies at the end of this statement. A link carried over from
    // it would dangle, and the checks below would find it.
    moveAssigned = Cfg::App(original);
    for (const Cfg::App* app : std::vector<const Cfg::App*>{&original, &copied, &assigned, &moved, &moveAssigned}) {
        EXPECT_TRUE(linkedToItself(*app));
        EXPECT_TRUE(app->keepInherited());
        EXPECT_EQ(fieldValues(*app), fieldValues(original));
    }

    // Reading into a copy moves the copy's pair, not the original's.
    copied.deserialize(obj(R"({"letter_deviation":1})"));
    // The deviation 1 makes the copy's loose flag true and own through the link. If the copy were
    // still linked to the original, the original's flag would have changed instead.
    EXPECT_EQ(copied.field<AppFieldIdxs::LOOSE_LETTER_DEVIATION>().value, (Cfg::Value<bool>{true, false}));
    EXPECT_EQ(original.field<AppFieldIdxs::LOOSE_LETTER_DEVIATION>().value, (Cfg::Value<bool>{false, true}));
}

} // namespace
