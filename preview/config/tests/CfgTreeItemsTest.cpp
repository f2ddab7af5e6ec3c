// The configuration tree items on their own: inheritance, the node's choice of form, the
// presets' save delta, labels, erasing and the placeholder.
#include "preview/app/CfgApp.h"
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/tree/CfgFormsI.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/JsonStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace {

using cfgtreetest::addChild;
using cfgtreetest::makeRoot;
using cfgtreetest::loadPart;

json::Value obj(const std::string& text) { return json::Value(json::strToObject(text)); }

std::string compact(const json::Object& o)
{
    std::string out;
    json::appendCompact(out, o);
    return out;
}

// Records which part's form a tree item asked for.
class RecordingForms : public CfgFormsI {
public:
    // The item's static type selects the overload and each overload records its own part name, so
    // the name tells which item the node picked.
    CfgUI::CfgFormViewBase* show(AppItem& item) override { return record("app", item); }
    CfgUI::CfgFormViewBase* show(RegItem& item) override { return record("reg", item); }
    CfgUI::CfgFormViewBase* show(PresetsItem& item) override { return record("presets", item); }
    CfgUI::CfgFormViewBase* show(InetItem& item) override { return record("inet", item); }
    CfgUI::CfgFormViewBase* show(ProfilesItem& item) override { return record("profiles", item); }
    CfgUI::CfgFormViewBase* show(POItem& item) override { return record("po", item); }
    CfgUI::CfgFormViewBase* show(DepsItem& item) override { return record("deps", item); }

    // Stays empty until a form is asked for, which is how the refused cases show that none was.
    std::string shown;
    // Not owned; it points into the node under test and is valid only while that node lives.
    CfgPartInfI* item = nullptr;

private:
    CfgUI::CfgFormViewBase* record(const char* part, CfgPartInfI& which)
    {
        shown = part;
        item = &which;
        // No view is built, since the tests look only at what was recorded.
        return nullptr;
    }
};

// The running user's App part for one test.
class RunningApp {
public:
    explicit RunningApp(bool appPage)
    {
        // The global is put aside here and moved back by the destructor, so the object must stay
        // in scope while the code under test runs.
        saved_ = std::move(g_cfgApp);
        g_cfgApp = std::make_unique<Cfg::App>();
        // Only the App Page switch is set; the others stay as a new App part has them.
        g_cfgApp->field<Cfg::AppFieldIdxs::SHOW_CTRLS>().value.value.set(7, appPage);
    }
    ~RunningApp() { g_cfgApp = std::move(saved_); }

private:
    std::unique_ptr<Cfg::App> saved_;
};

// Each ancestor sets something different, so every value ann ends up with shows where it came
// from. The nearest ancestor wins: status_update_hours is 4 at the root and 6 at sales, and ann
// gets 6.
TEST(CfgTreeItems, CombineParentsTakesInheritedValuesFromTheTopDown)
{
    auto root = makeRoot();
    CfgPartInfNode& acme = addChild(*root, "a=acme");
    // Created bare and given only an Inet item, which leaves a gap in the chain of Profiles items
    // between ann and acme.
    CfgPartInfNode& sales = addChild(acme, "o=sales/a=acme", true);
    sales.addItem<InetItem>();
    CfgPartInfNode& ann = addChild(sales, "u=ann/o=sales/a=acme");
    loadPart(*root->inet, R"({"help_url": "root-help", "status_update_hours": 4})");
    loadPart(*acme.inet, R"({"contact_url": "acme-contact"})");
    loadPart(*sales.inet, R"({"status_update_hours": 6})");
    loadPart(*ann.inet, R"({"live_help_url": "ann-live"})");
    // The root has no parent and keeps what it loaded.
    loadPart(*root->profiles, R"({"vals": [{"name": "p-root"}]})");
    // sales has no Profiles item: ann's Profiles combine nothing.
    loadPart(*ann.profiles, R"({"vals": [{"name": "p-ann"}]})");

    root->inet->combineParents();
    EXPECT_TRUE(root->inet->part->field<Cfg::InetFieldIdxs::CONTACT_URL>().value.value.empty());
    ann.inet->combineParents();
    ann.inet->combineParents(); // repeating changes nothing
    const Cfg::Inet& inet = *ann.inet->part;
    // The second member of a value tells whether it was inherited; ann's own value has false,
    // those from above have true.
    EXPECT_EQ(inet.field<Cfg::InetFieldIdxs::LIVE_HELP_URL>().value, (Cfg::Value<std::string>{"ann-live", false}));
    EXPECT_EQ(inet.field<Cfg::InetFieldIdxs::HELP_URL>().value, (Cfg::Value<std::string>{"root-help", true}));
    EXPECT_EQ(inet.field<Cfg::InetFieldIdxs::CONTACT_URL>().value, (Cfg::Value<std::string>{"acme-contact", true}));
    EXPECT_EQ(inet.field<Cfg::InetFieldIdxs::STATUS_UPDATE_HOURS>().value, (Cfg::Value<int>{6, true}));
    // Serialised, the combined part still holds the node's own values only.
    EXPECT_EQ(compact(ann.inet->part->serialize().asObject()), R"({"live_help_url":"ann-live"})");

    ann.profiles->combineParents();
    // Still p-ann alone: with no Profiles item at sales, nothing from higher up is taken over, so
    // p-root does not arrive.
    ASSERT_EQ(ann.profiles->part->field<Cfg::ProfFieldIdxs::VALS>().value.size(), 1u);
    root->profiles->combineParents();
    ASSERT_EQ(root->profiles->part->field<Cfg::ProfFieldIdxs::VALS>().value.size(), 1u);
}

// App comes first, but only when the running user has the App Page switch; otherwise Reg, then
// Inet, with Departments as a last resort. PO is never chosen, so a node with nothing but PO is
// refused like an empty one.
TEST(CfgTreeItems, ANodeShowsTheFirstOfItsCandidateItems)
{
    struct Case {
        const char* name;
        bool appPage;
        std::vector<std::string> items; // the node's part items
        std::optional<std::string> shown; // none: "Invalid Configuration view request"
    };
    for (const Case& c : {
             Case{"App with the App Page switch", true, {"app", "reg", "inet"}, "app"},
             Case{"App without the switch", false, {"app", "reg", "inet"}, "reg"},
             Case{"App without the switch, no Reg", false, {"app", "po", "inet"}, "inet"},
             Case{"Departments last", false, {"po", "deps"}, "deps"},
             Case{"only PO", true, {"po"}, std::nullopt},
             Case{"no item", true, {}, std::nullopt},
             Case{"App alone without the switch", false, {"app"}, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop, so each case sees its own switch and the saved part is
        // back before the next.
        RunningApp running(c.appPage);
        auto root = makeRoot();
        // Bare, so that the node has exactly the items the case lists.
        CfgPartInfNode& node = addChild(*root, "a=acme", true);
        for (const std::string& part : c.items) {
            if (part == "app")
                node.addItem<AppItem>();
            else if (part == "reg")
                node.addItem<RegItem>();
            else if (part == "inet")
                node.addItem<InetItem>();
            else if (part == "po")
                node.addItem<POItem>();
            else if (part == "deps")
                node.addItem<DepsItem>();
        }
        RecordingForms forms;
        if (!c.shown) {
            try {
                node.showInFrame(forms);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid Configuration view request");
            }
            // The refusal has to come before any form is asked for.
            EXPECT_EQ(forms.shown, "");
            continue;
        }
        node.showInFrame(forms);
        EXPECT_EQ(forms.shown, *c.shown);
        // The recorded item must belong to this node; the root has items of the same kinds with
        // other keys.
        EXPECT_EQ(forms.item->path.key.str(), *c.shown + "/a=acme");
    }
}

// The edits below pick presets by position: doc a, doc b and doc c are 0 to 2, PA and PB are 0 and
// 1.
const char* kPresets = R"({"extract_presets": [
    {"order": 1, "match": "A.*", "pack_preset": "PA", "name": "doc a"},
    {"order": 2, "match": "B.*", "pack_preset": "PB", "name": "doc b"},
    {"order": 3, "match": "C.*", "pack_preset": "PA", "name": "doc c"}],
  "pack_presets": [{"name": "PA", "title": "first"}, {"name": "PB", "title": "second"}]})";

// Names keep the list's order, so comparing them checks the order as well.
std::vector<std::string> extractNames(const Cfg::Presets& presets)
{
    std::vector<std::string> names;
    for (const auto& e : presets.extractPresets())
        names.push_back(e.value.name());
    return names;
}

std::vector<std::string> packNames(const Cfg::Presets& presets)
{
    std::vector<std::string> names;
    for (const auto& e : presets.packPresets())
        names.push_back(e.value.name());
    return names;
}

// The delta compares the part with the state it was loaded in, preset by preset. It goes by
// content, not by which setters were called, so a value changed and put back is not sent.
TEST(CfgTreeItems, ThePresetsDeltaHoldsNewChangedAndErasedPresetsOnly)
{
    using Edit = void (*)(Cfg::Presets&);
    struct Case {
        const char* name;
        Edit edit;
        std::vector<std::string> extractSent;
        std::vector<std::string> packSent;
    };
    for (const Case& c : {
             Case{"unchanged", [](Cfg::Presets&) {}, {}, {}},
             Case{"edited and edited back",
                  [](Cfg::Presets& p) {
                      // The loaded preset has no description, so setting the empty text restores
                      // it exactly.
                      auto& doc = p.extractPresets().elems[1].value;
                      doc.setDescription("changed");
                      doc.setDescription("");
                      p.packPresets().elems[0].value.setTitle("other");
                      p.packPresets().elems[0].value.setTitle("first");
                  },
                  {},
                  {}},
             Case{"one of each changed",
                  [](Cfg::Presets& p) {
                      p.extractPresets().elems[2].value.setDescription("changed");
                      p.packPresets().elems[1].value.setTitle("changed");
                  },
                  {"doc c"},
                  {"PB"}},
             Case{"erased, moved and added",
                  [](Cfg::Presets& p) {
                      auto& docs = p.extractPresets().elems;
                      // An erased preset stays in the list with its mark and is sent, which is how
                      // the service learns of it.
                      docs[0].value.setEraseMe(true);
                      // Doc b and doc c only trade places. Neither is expected in the delta, so
                      // the position in the list does not count as a change.
                      std::swap(docs[1], docs[2]);
                      Cfg::ExtractPreset added;
                      added.setName("doc new");
                      // False marks the preset as the node's own. The inherited one in the next
                      // case carries true and is left out, though it is just as new to the list.
                      docs.push_back({added, false});
                  },
                  {"doc a", "doc new"},
                  {}},
             Case{"inherited presets are never sent",
                  [](Cfg::Presets& p) {
                      Cfg::ExtractPreset inherited;
                      inherited.setName("from above");
                      p.extractPresets().elems.push_back({inherited, true});
                  },
                  {},
                  {}},
         }) {
        SCOPED_TRACE(c.name);
        // The delta needs no tree, so the item stands alone without a parent node.
        PresetsItem item(CfgItemPath("presets", "a=acme"), nullptr);
        loadPart(item, kPresets);
        c.edit(*item.part);
        const Cfg::Presets delta = item.makeSaveDelta();
        EXPECT_EQ(extractNames(delta), c.extractSent);
        EXPECT_EQ(packNames(delta), c.packSent);
    }
}

// Follows one erased preset through a whole save: mark, command, then clearing the marks as after
// a successful save.
TEST(CfgTreeItems, AnErasedPresetIsSentOnceAndGoneAfterTheSave)
{
    auto root = makeRoot();
    CfgPartInfNode& acme = addChild(*root, "a=acme");
    loadPart(*acme.presets, kPresets);
    acme.presets->part->packPresets().elems[1].value.setEraseMe(true);
    // The edit went straight into the part, so the item is marked by an explicit call.
    acme.presets->setChanged();

    const auto cmd = std::dynamic_pointer_cast<Ipc::SetPresetsCfg>(acme.presets->makeSetCmd(nullptr));
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->key().str(), "presets/a=acme");
    // Only PB is in the command. PA is unchanged and is not sent, so its absence must not be read
    // as an erasure.
    const json::Array sent = cmd->data().asObject()["pack_presets"].asArray();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].asObject()["name"].asString(), "PB");

    // Clearing from the root reaches the presets of acme. There the erased preset is dropped and
    // the snapshot brought level with the part, which makes the next delta empty.
    root->clearChanged();
    EXPECT_FALSE(acme.changed);
    EXPECT_FALSE(acme.presets->changed);
    EXPECT_EQ(packNames(*acme.presets->part), (std::vector<std::string>{"PA"}));
    EXPECT_EQ(packNames(*acme.presets->snapshot), (std::vector<std::string>{"PA"}));
    // The snapshot holds all the presets that are left, not just those that were sent.
    EXPECT_EQ(extractNames(*acme.presets->snapshot), (std::vector<std::string>{"doc a", "doc b", "doc c"}));
    EXPECT_TRUE(acme.presets->makeSaveDelta().empty());
}

// The two commands name their target differently: the get request has the bare node id, the set
// request the full key with the part name in front.
TEST(CfgTreeItems, CommandsCarryTheNodesIdAndOwnValues)
{
    auto root = makeRoot();
    CfgPartInfNode& acme = addChild(*root, "a=acme");
    loadPart(*acme.inet, R"({"help_url": "h"})");
    // Adds an inherited contact_url to the part. It must not appear in the set command, or saving
    // would turn it into the node's own value.
    acme.inet->part->combineParent(Cfg::Inet(obj(R"({"contact_url": "c"})"), false));

    const auto get = acme.inet->makeGetCmd(nullptr);
    EXPECT_EQ(compact(get->serializeReq()), R"({"id":"a=acme","no_inherited":true})");
    EXPECT_EQ(acme.inet->getCode(), 5);
    const auto set = std::dynamic_pointer_cast<Ipc::SetInetCfg>(acme.inet->makeSetCmd(nullptr));
    ASSERT_TRUE(set);
    EXPECT_EQ(compact(set->serializeReq()), R"({"id":"inet/a=acme","data":{"help_url":"h"}})");
    // A node has no data of its own to send; the commands come from its part items.
    EXPECT_EQ(acme.makeSetCmd(nullptr), nullptr);
}

// A label is the values of the id's tokens, leaf first, then " - " and the description if a loaded
// App part has one. A star in front marks a change: u=ann/o=sales/a=acme with a forced mark gives
// "*ann, sales, acme".
TEST(CfgTreeItems, LabelsMarksAndErasing)
{
    auto root = makeRoot();
    CfgPartInfNode& acme = addChild(*root, "a=acme");
    CfgPartInfNode& sales = addChild(acme, "o=sales/a=acme");
    CfgPartInfNode& ann = addChild(sales, "u=ann/o=sales/a=acme");
    CfgPartInfNode& bob = addChild(sales, "u=bob/o=sales/a=acme");
    CfgPartInfNode& legal = addChild(acme, "o=legal/a=acme");

    struct Case {
        CfgPartInfNode* node;
        const char* app; // null: App part not loaded
        bool changed;
        // Asks for the star even on an unchanged node. With both flags set there is still only one
        // star.
        bool forceMark;
        QString label;
    };
    for (const Case& c : {
             Case{&sales, R"({"m": 0})", true, false, "*sales, acme"},
             Case{&sales, R"({"descr": "Sales team"})", false, false, "sales, acme - Sales team"},
             Case{&ann, nullptr, false, true, "*ann, sales, acme"},
             Case{&legal, R"({"descr": "x"})", true, true, "*legal, acme - x"},
         }) {
        SCOPED_TRACE(c.label.toStdString());
        // Two cases use the same node, so the part of the earlier one must go, and the case
        // without an App part needs it to be null.
        c.node->app->part.reset();
        if (c.app)
            loadPart(*c.node->app, c.app);
        // Set directly on the node, so no ancestor is marked along with it.
        c.node->changed = c.changed;
        QString label;
        c.node->label(label, c.forceMark);
        EXPECT_EQ(label, c.label);
    }
    // The label cases leave marks behind, on legal for one, which would spoil the checks that
    // follow.
    for (CfgPartInfNode* node : {root.get(), &acme, &sales, &ann, &bob, &legal})
        node->changed = false;

    // Erasing goes down and marking goes up: the whole subtree is erased and changed, the
    // ancestors are changed only, and the sibling legal is untouched.
    sales.markErased();
    for (CfgPartInfNode* node : {&sales, &ann, &bob}) {
        EXPECT_TRUE(node->erased);
        EXPECT_TRUE(node->changed);
    }
    EXPECT_TRUE(acme.changed);
    EXPECT_TRUE(root->changed);
    EXPECT_FALSE(acme.erased);
    EXPECT_FALSE(legal.erased);
    EXPECT_FALSE(legal.changed);
    root->clearChanged();
    EXPECT_FALSE(ann.changed);
    EXPECT_TRUE(ann.erased); // a save clears the marks, not the erasure
}

// True only for a single child that is an account with the node's own name, here a=acme below
// o=acme. Another name, another kind, an id that does not continue the node's, a second child or
// no child at all gives false.
TEST(CfgTreeItems, SoleChildIsSameNameAccount)
{
    struct Case {
        std::vector<std::string> children;
        bool expected;
    };
    for (const Case& c : {
             Case{{"a=acme/o=acme"}, true},
             Case{{"a=acme/o=other"}, false},
             Case{{"o=acme/o=acme"}, false},
             Case{{"a=acme"}, false},
             Case{{"a=acme/o=acme", "a=x/o=acme"}, false},
             Case{{}, false},
         }) {
        auto node = std::make_shared<CfgPartInfNode>(CfgItemPath("app", "o=acme"), nullptr);
        for (const std::string& id : c.children)
            addChild(*node, id, true);
        EXPECT_EQ(node->soleChildIsSameNameAccount(), c.expected) << ::testing::PrintToString(c.children);
    }
}

// The default constructor gives a node that can be read like a loaded one: its App item already
// has a part, equal to a new Cfg::App, and the other items are absent.
TEST(CfgTreeItems, ThePlaceholderHoldsADefaultAppPart)
{
    CfgPartInfNode placeholder;
    EXPECT_EQ(placeholder.path.key.str(), "app/<<Empty>>");
    EXPECT_EQ(placeholder.id().str(), "<<Empty>>");
    EXPECT_EQ(placeholder.parent, nullptr);
    EXPECT_TRUE(placeholder.children.empty());
    EXPECT_FALSE(placeholder.erased || placeholder.created);
    ASSERT_TRUE(placeholder.app && placeholder.app->part);
    EXPECT_EQ(placeholder.app->parent, &placeholder);
    EXPECT_EQ(placeholder.app->path.key.str(), "app/<<Empty>>");
    EXPECT_EQ(compact(placeholder.app->part->serialize().asObject()),
              compact(Cfg::App().serialize().asObject()));
    EXPECT_FALSE(placeholder.reg || placeholder.presets || placeholder.inet || placeholder.profiles ||
                 placeholder.po || placeholder.deps);

    // A path's id is parsed once and kept.
    CfgItemPath path("inet", "u=ann/o=sales/a=acme");
    Cfg::Id& first = idFromPath(path);
    EXPECT_EQ(first.str(), "u=ann/o=sales/a=acme");
    // The same address shows that the second call returns the kept id and does not parse again.
    EXPECT_EQ(&idFromPath(path), &first);
}

} // namespace
