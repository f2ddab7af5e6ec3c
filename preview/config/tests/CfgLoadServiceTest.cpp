// The part loader against the real service (VLService in its test mode on the database
// server), seeded with a tree of four levels that has own values in all seven parts at
// several levels; a relay in front of it counts the get-part requests and cuts one.
#include "preview/config/tests/CfgLoadSupport.h"
#include "preview/config/tests/CfgTreeFixture.h"

#include "tests/support/gui/GuiWait.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace {

using cfgtreetest::addChild;
using cfgtreetest::makeRoot;

const std::string kAnn = "u=ann/o=sales/a=acme";

// Some levels leave a part out: sales has no registration or profiles, and ann has no purchase
// order. Other fields are set twice on ann's path, such as lodged_alarm_hours with 48 at the root
// and 7 at sales. The comparison thus covers gaps as well as overrides.
std::string fixture()
{
    return R"({"svc_registered": true, "nodes": {
  "": {"app": {"descr": "Root", "retention_days": 30, "db_host": "root-db"},
       "reg": {"email": "root@example.com"},
       "presets": {"extract_presets": [{"order": 1, "match": "ROOT.*", "pack_preset": "R", "name": "root doc"}],
                   "pack_presets": [{"name": "R", "title": "root mailing"}]},
       "inet": {"help_url": "http://root/help", "status_update_hours": 2, "lodged_alarm_hours": 48},
       "profiles": {"vals": [{"name": "p-root", "descrip": "root profile"}]},
       "po": {"code": "PO-ROOT", "expiry": 2000000000},
       "deps": {"vals": ["Root dep"], "list_mode": true}},
  "a=acme": {"app": {"db_host": "acme-db", "edit_fields": true},
       "reg": {"email": "acme@example.com"},
       "presets": {"extract_presets": [{"order": 5, "match": "ACME.*", "pack_preset": "A", "name": "acme doc"}],
                   "pack_presets": [{"name": "A", "title": "acme mailing"}]},
       "inet": {"contact_url": "http://acme/contact", "submitted_alarm_hours": 5},
       "profiles": {"vals": [{"name": "p-acme", "descrip": "acme profile"}]},
       "po": {"code": "PO-ACME"},
       "deps": {"regex": "[A-Z]+"}},
  "o=sales/a=acme": {"app": {"descr": "Sales"},
       "presets": {"pack_presets": [{"name": "S", "title": "sales mailing"}]},
       "inet": {"lodged_alarm_hours": 7},
       "po": {"expiry": 2100000000},
       "deps": {"vals": ["Sales", "Support"]}},
  "u=ann/o=sales/a=acme": {"app": {"retention_days": 9},
       "reg": {"email": "ann@example.com"},
       "presets": {"extract_presets": [{"order": 2, "match": "ANN.*", "pack_preset": "S", "name": "ann doc"}]},
       "inet": {"live_help_url": "http://ann/live"},
       "profiles": {"vals": [{"name": "p-ann", "descrip": "ann profile"}]},
       "deps": {"alert": "Upper case only"}}}})";
}

// Reads one part of one node with the inherited values resolved by the service.
template <class GetCmd>
class ResolvedReader : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>, public CmdProcGuiErrorI {
public:
    using Ipc::CmdProcessorVLSvcI::visit;
    // Overriding one visit() hides the base's other overloads, and the using declaration above
    // brings them back. The reply is copied out, so it can be read after the command is gone.
    void visit(GetCmd& cmd) override { reply = cmd.part(); }
    bool onGuiError(std::shared_ptr<Ipc::CmdI>, const std::string& error) override
    {
        // Kept so that the waiting test can stop on an error as well as on a reply, and print the
        // reason.
        failure = error;
        return false;
    }
    std::optional<json::Object> reply;
    std::string failure;
};

template <class Part>
struct ValuesEqual {
    // The fold calls one() for every index from 0 to the field count, in order, so a field added
    // to a part is compared without a change here.
    template <std::size_t... I>
    static void expect(const Part& combined, const Part& resolved, std::index_sequence<I...>)
    {
        (one<I>(combined, resolved), ...);
    }
    template <std::size_t I>
    static void one(const Part& combined, const Part& resolved)
    {
        // Relies on the field enumerators running from 0 without gaps.
        constexpr auto idx = static_cast<typename Part::FieldIdxs>(I);
        const auto& ours = combined.template field<idx>();
        const auto& theirs = resolved.template field<idx>();
        SCOPED_TRACE(std::string("field ") + ours.key);
        // List fields are compared element by element, the others by their single value. The size
        // assertion guards the indexing and on failure leaves only this field's check. The
        // inherited flags are not compared.
        if constexpr (requires { ours.value.elems; }) {
            ASSERT_EQ(ours.value.size(), theirs.value.size());
            for (std::size_t i = 0; i < ours.value.size(); ++i)
                EXPECT_TRUE(ours.value.elems[i].value == theirs.value.elems[i].value) << "element " << i;
        } else {
            EXPECT_TRUE(ours.value.value == theirs.value.value);
        }
    }
};

class CfgLoadService : public cfgtreetest::LoaderTestBase {
protected:
    // The four levels of the fixture, every part item present and nothing loaded.
    void makeTree()
    {
        // Only the root and ann are kept. The root owns the levels between, and they can be
        // reached from ann through parentNode().
        root = makeRoot();
        CfgPartInfNode& acme = addChild(*root, "a=acme");
        CfgPartInfNode& sales = addChild(acme, "o=sales/a=acme");
        ann = &addChild(sales, kAnn);
    }

    template <class Item>
    void loadAndCompare(cfgtreetest::SeededService& service)
    {
        SCOPED_TRACE(Item::Part::PART_NAME);
        // The relay counts from its start, so the check below uses the difference from this
        // number.
        const int before = service.relay().seen(Item::GetCmd::TAG);
        auto loader = makeLoader<Item>();
        int calls = 0;
        Item& item = *ann->itemOf<Item>();
        loader->requestPart(item, [&] { ++calls; });
        ASSERT_TRUE(vltest::waitUntil([&] { return calls > 0; }));
        vltest::drainEvents();
        EXPECT_EQ(calls, 1);
        // One request per level: ann, sales, acme and the root. Loading one kind of part leaves
        // the other kinds unloaded, so this holds anew for each of the seven.
        EXPECT_EQ(service.relay().seen(Item::GetCmd::TAG) - before, 4);
        ASSERT_TRUE(item.part && root->itemOf<Item>()->part);
        // Needs the ancestors' parts, so it can come only after the load. It works out on the
        // client what the service is asked to resolve next, and the two results must agree.
        item.combineParents();

        auto reader = std::make_shared<ResolvedReader<typename Item::GetCmd>>();
        Proxies::inst().vlSvcProxy().sendCmd(
            std::make_shared<typename Item::GetCmd>(reader, Cfg::Id(kAnn, false), Ipc::Inherited::Include));
        // Ends on either outcome. The assertion after it then tells them apart and prints the
        // error.
        ASSERT_TRUE(vltest::waitUntil([&] { return reader->reply || !reader->failure.empty(); }));
        ASSERT_TRUE(reader->reply) << reader->failure;
        const typename Item::Part resolved(json::Value(*reader->reply), false);
        ValuesEqual<typename Item::Part>::expect(*item.part, resolved,
                                                 std::make_index_sequence<Item::Part::FIELD_COUNT>{});
    }

    std::shared_ptr<CfgPartInfNode> root;
    CfgPartInfNode* ann = nullptr;
};

TEST_F(CfgLoadService, AUserBelowThreeUnloadedAncestorsCombinesToTheServicesAnswer)
{
    cfgtreetest::SeededService service(fixture());
    useService(service.relay().port());
    makeTree();
    loadAndCompare<AppItem>(service);
    loadAndCompare<RegItem>(service);
    loadAndCompare<PresetsItem>(service);
    loadAndCompare<InetItem>(service);
    loadAndCompare<ProfilesItem>(service);
    loadAndCompare<POItem>(service);
    loadAndCompare<DepsItem>(service);
    EXPECT_TRUE(prompts->shown().empty());
    // The loaded own values are the nodes' own, not the resolved ones.
    EXPECT_EQ(ann->inet->part->field<Cfg::InetFieldIdxs::HELP_URL>().value.inherited, true);
    EXPECT_EQ(root->inet->part->field<Cfg::InetFieldIdxs::HELP_URL>().value.value, "http://root/help");
    // ann's own preset only. The root and acme have one each as well, so a snapshot of the
    // combined list would hold more than one.
    EXPECT_EQ(ann->presets->snapshot->extractPresets().size(), 1u);
}

TEST_F(CfgLoadService, BelowALoadedRootOneRequest)
{
    cfgtreetest::SeededService service(fixture());
    useService(service.relay().port());
    makeTree();
    auto loader = makeLoader<InetItem>();
    int calls = 0;
    loader->requestPart(*root->inet, [&] { ++calls; });
    CfgPartInfNode& acme = *root->children.front();
    // Queued behind the root's load. When its turn comes the root is loaded, so it asks for acme
    // alone and the total is 2. Had it walked up at once, the root would have been asked for
    // twice.
    loader->requestPart(*acme.inet, [&] { ++calls; });
    ASSERT_TRUE(vltest::waitUntil([&] { return calls == 2; }));
    EXPECT_EQ(service.relay().seen(Ipc::GetInetCfg::TAG), 2);
    EXPECT_EQ(acme.inet->part->field<Cfg::InetFieldIdxs::CONTACT_URL>().value.value, "http://acme/contact");
    // A load goes up from the item and never down, so the child of acme stays unloaded.
    EXPECT_FALSE(acme.children.front()->inet->part);
}

TEST_F(CfgLoadService, AConnectionCutMidRequestShowsOneBoxAndLoadsNothing)
{
    cfgtreetest::SeededService service(fixture());
    // ann is asked for first and sales second, so the cut falls in the middle of the load.
    service.relay().cutAt(Ipc::GetPOCfg::TAG, 2);
    useService(service.relay().port());
    makeTree();
    auto loader = makeLoader<POItem>();
    bool called = false;
    loader->requestPart(*ann->po, [&] { called = true; });
    ASSERT_TRUE(vltest::waitUntil([&] { return !prompts->shown().empty(); }));
    vltest::drainEvents();
    ASSERT_EQ(prompts->shown().size(), 1u);
    // Only the heading is compared, since the reason after it depends on how the lost connection
    // is reported.
    EXPECT_TRUE(prompts->shown()[0].text.startsWith(QStringLiteral("Failed to get user configuration.\n\n")));
    EXPECT_FALSE(called);
    // Goes from ann up to the root, whose parent is null. No level may hold a part, including ann,
    // whose request came before the cut.
    for (CfgPartInfNode* node = ann; node; node = node->parentNode())
        EXPECT_FALSE(node->po->part) << node->id().str();
    EXPECT_EQ(loader->owner, nullptr);
}

} // namespace
