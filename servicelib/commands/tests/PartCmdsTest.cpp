/*
 * Pins the JSON form of the commands that get and set single configuration parts. Most tests are
 * tables: a sender is built and its text compared with a literal, then that same literal is fed to
 * a receiver built from nothing but a processor, whose getters must agree with the sender. The
 * remaining tests cover names, malformed input, the state of a fresh receiver, and copying. No
 * state passes from one test to the next.
 */
#include "servicelib/commands/PartCmds.h"
#include "servicelib/commands/tests/CmdJsonTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Ipc;
using cmdtest::obj;
using cmdtest::proc;
using cmdtest::text;

TEST(PartCmds, NamesOfGetAndSetCommands)
{
    // The names are copied into strings because each command in the table is a temporary, gone
    // before the loop reads its name.
    struct Case {
        std::string get, set;
    };
    const std::vector<Case> expected = {
        {GetAppCfg(proc()).name(), SetAppCfg(proc()).name()},
        {GetRegCfg(proc()).name(), SetRegCfg(proc()).name()},
        {GetInetCfg(proc()).name(), SetInetCfg(proc()).name()},
        {GetPresetsCfg(proc()).name(), SetPresetsCfg(proc()).name()},
        {GetProfilesCfg(proc()).name(), SetProfilesCfg(proc()).name()},
        {GetPOCfg(proc()).name(), SetPOCfg(proc()).name()},
        {GetDepsCfg(proc()).name(), SetDepsCfg(proc()).name()},
    };
    // Paired with the table above by index, so a new part has to be added at the same position in
    // both lists.
    const std::vector<std::string> parts = {"app", "reg", "inet", "presets", "profiles", "po", "deps"};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(expected[i].get, parts[i]);
        // The quote marks belong to the name of a set command itself: "app" becomes "Set app" with
        // both quotes included.
        EXPECT_EQ(expected[i].set, "\"Set " + parts[i] + "\"");
    }
    // Two quotes, the four characters of "Set " and the three of "app" make 9; "deps" is one
    // longer and gives 10.
    EXPECT_EQ(std::string(SetAppCfg(proc()).name()).size(), 9u);
    EXPECT_EQ(std::string(SetDepsCfg(proc()).name()).size(), 10u);
    EXPECT_EQ(GetAppCfg(proc()).reqTimeoutId(), Timeouts::Default);
    EXPECT_EQ(SetAppCfg(proc()).reqTimeoutId(), Timeouts::Default);
}

TEST(PartCmds, GetRequestCarriesTheNodeIdAndOnlySetFlags)
{
    struct Case {
        Inherited inherited;
        IdMatch match;
        const char* wire;
    };
    // Include and Exact are the silent defaults. Only Exclude adds no_inherited and only Prefix
    // adds partial_id, each written as true and never as false.
    const Case cases[] = {
        {Inherited::Include, IdMatch::Exact, R"({"id":"a=x"})"},
        {Inherited::Exclude, IdMatch::Exact, R"({"id":"a=x","no_inherited":true})"},
        {Inherited::Include, IdMatch::Prefix, R"({"id":"a=x","partial_id":true})"},
        {Inherited::Exclude, IdMatch::Prefix, R"({"id":"a=x","no_inherited":true,"partial_id":true})"},
    };
    for (const Case& c : cases) {
        GetAppCfg sent(proc(), Cfg::Id("a=x", false), c.inherited, c.match);
        EXPECT_EQ(text(sent.serializeReq()), c.wire);

        // This receiver is given no flags, so in the first case both values come purely from the
        // keys being absent.
        GetAppCfg got(proc());
        got.deserializeReq(obj(c.wire));
        ASSERT_EQ(got.ids().size(), 1u);
        EXPECT_EQ(got.ids()[0].str(), "a=x");
        EXPECT_EQ(got.noInherited(), sent.noInherited());
        EXPECT_EQ(got.partialId(), sent.partialId());
    }
}

TEST(PartCmds, GetRequestReadsTheIdAsTextOrTokenArray)
{
    struct Case {
        const char* wire;
        const char* id;
    };
    // A token array is joined with "/", so ["u=j","a=x"] reads the same as "u=j/a=x". An empty
    // array gives the empty id, while [""], a token that isn't text, a number or a missing key all
    // give "/", the text of an invalid id.
    const Case cases[] = {
        {R"({"id":"u=j/a=x"})", "u=j/a=x"},
        {R"({"id":["u=j","a=x"]})", "u=j/a=x"},
        {R"({"id":["a=x"]})", "a=x"},
        {R"({"id":[]})", ""},
        {R"({"id":[""]})", "/"},
        {R"({"id":["u=j",5]})", "/"},
        {R"({"id":5})", "/"},
        {"{}", "/"},
    };
    for (const Case& c : cases) {
        GetInetCfg got(proc());
        got.deserializeReq(obj(c.wire));
        // A bad id neither throws nor leaves the list empty: the receiver still ends up with one
        // id.
        ASSERT_EQ(got.ids().size(), 1u) << c.wire;
        EXPECT_EQ(got.ids()[0].str(), c.id) << c.wire;
    }
}

TEST(PartCmds, GetResponseCarriesThePartOnlyForExactlyOneId)
{
    struct Case {
        std::vector<Cfg::Id> ids;
        const char* wire;
    };
    // The ids list is written even when empty. The part follows under its own key, here "po", only
    // when exactly one id matched; with two ids it is dropped although setResp() was given one.
    const Case cases[] = {
        {{}, R"({"ids":[]})"},
        {{Cfg::Id("a=x", false)}, R"({"ids":["a=x"],"po":{"code":"7"}})"},
        {{Cfg::Id("a=x", false), Cfg::Id("u=j/a=x", false)}, R"({"ids":["a=x","u=j/a=x"]})"},
    };
    for (const Case& c : cases) {
        GetPOCfg served(proc());
        served.setResp(c.ids, obj(R"({"code":"7"})"));
        EXPECT_EQ(text(served.serializeResp()), c.wire);

        // The client asked for "a=x", yet after the read ids() holds what the response listed:
        // none, one or two ids.
        GetPOCfg client(proc(), Cfg::Id("a=x", false), Inherited::Include);
        client.deserializeResp(obj(c.wire));
        EXPECT_EQ(client.ids(), c.ids);
        EXPECT_EQ(text(client.part()), c.ids.size() == 1 ? R"({"code":"7"})" : "{}");
    }
}

TEST(PartCmds, MalformedGetResponsesFailToRead)
{
    // In turn: no ids, ids that aren't an array, a single id without its part, and a part that is
    // an array instead of an object. The third mirrors the writer's rule that one id comes with
    // the part.
    for (const char* wire : {"{}", R"({"ids":"a=x"})", R"({"ids":["a=x"]})", R"({"ids":["a=x"],"po":[1]})"}) {
        GetPOCfg client(proc(), Cfg::Id("a=x", false), Inherited::Include);
        EXPECT_THROW(client.deserializeResp(obj(wire)), json::Exc) << wire;
    }
}

TEST(PartCmds, SetRequestCarriesThePartKeyAndDataWhenThereIsAny)
{
    struct Case {
        Cfg::Reg part;
        bool fromOpsDesk;
        const char* wire;
    };
    // An empty part leaves out "data" altogether, and opsdesk_config is written only when true.
    const Case cases[] = {
        {Cfg::Reg(json::Value(), false), false, R"({"id":"reg/a=x"})"},
        {Cfg::Reg(std::string("j@x.org")), false, R"({"id":"reg/a=x","data":{"email":"j@x.org"}})"},
        {Cfg::Reg(json::Value(), false), true, R"({"id":"reg/a=x","opsdesk_config":true})"},
    };
    for (const Case& c : cases) {
        SetRegCfg sent(proc(), Cfg::Id("a=x", false), c.part, c.fromOpsDesk);
        EXPECT_EQ(text(sent.serializeReq()), c.wire);
        // The wire id is the part's name, a slash and the node id. cfgId() gives back the node id
        // alone, so "reg/a=x" yields "a=x".
        EXPECT_EQ(sent.key().cfgId().str(), "a=x");

        SetRegCfg got(proc());
        got.deserializeReq(obj(c.wire));
        EXPECT_EQ(got.key().str(), "reg/a=x");
        EXPECT_EQ(got.key().cfgId().str(), "a=x");
        EXPECT_EQ(got.hasData(), sent.hasData());
        EXPECT_EQ(got.fromOpsDesk(), c.fromOpsDesk);
        // Writing the received command again must reproduce the text, which also covers the data
        // that hasData() only reports as present.
        EXPECT_EQ(text(got.serializeReq()), c.wire);
    }
}

TEST(PartCmds, SetReceiverStartsEmptyAndRefusesARequestWithoutStringId)
{
    SetDepsCfg got(proc());
    EXPECT_EQ(got.key().str(), "");
    EXPECT_TRUE(got.key().cfgId().invalid());
    EXPECT_FALSE(got.hasData());
    // A get request reads these same two inputs as the id "/"; a set request has no such fallback
    // and throws.
    for (const char* wire : {"{}", R"({"id":5})"})
        EXPECT_THROW(SetDepsCfg(proc()).deserializeReq(obj(wire)), json::Exc) << wire;

    // Only the leading "deps" is the part's name; the slash inside "o=s/a=x" stays in the node id.
    SetDepsCfg deps(proc(), Cfg::Id("o=s/a=x", false), Cfg::Departments(json::Value(), false));
    EXPECT_EQ(deps.key().str(), "deps/o=s/a=x");
    EXPECT_EQ(deps.key().cfgId().str(), "o=s/a=x");
}

TEST(PartCmds, CopyAndMoveKeepEveryField)
{
    // Both flags differ from their defaults, so one lost in the copy or the move would be missing
    // from the text.
    GetAppCfg get(proc(), Cfg::Id("u=j/a=x", false), Inherited::Exclude, IdMatch::Prefix);
    GetAppCfg copy(get);
    GetAppCfg moved(std::move(copy));
    EXPECT_EQ(text(moved.serializeReq()), R"({"id":"u=j/a=x","no_inherited":true,"partial_id":true})");

    SetRegCfg set(proc(), Cfg::Id("a=x", false), Cfg::Reg(std::string("j@x.org")), true);
    SetRegCfg setCopy(set);
    SetRegCfg setMoved(std::move(setCopy));
    EXPECT_EQ(text(setMoved.serializeReq()), text(set.serializeReq()));
    // The tag doesn't appear in the request text, so it needs a check of its own.
    EXPECT_EQ(setMoved.tag(), 11);
}

} // namespace
