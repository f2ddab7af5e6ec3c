// The part loader against a scripted service: the order of its requests, where the
// answers go, its queue, and the answers the real service never gives.
#include "preview/config/tests/CfgLoadSupport.h"
#include "preview/config/tests/CfgTreeFixture.h"

#include "shared/foundation/JsonStream.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/ScriptedSvc.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using cfgtreetest::addChild;
using cfgtreetest::makeRoot;
using Answer = vltest::ScriptedSvc::Answer;

const std::string kAnn = "u=ann/o=sales/a=acme";
const std::string kSales = "o=sales/a=acme";
const std::string kAcme = "a=acme";
// The whole text of the box: a fixed heading, a blank line and the reason. The unusable replies
// below all end in this same reason.
const std::string kBoxNoSuch = "Failed to get user configuration.\n\nNo such configuration found";

// An Inet reply naming the ids given, with a help address telling which node it is from.
Answer inetReply(const std::vector<std::string>& ids, const std::string& help, std::chrono::milliseconds delay = {})
{
    // With no ids given the reply carries an empty list, which the test of unusable replies relies
    // on. The help text goes into the JSON as it is, so it must not contain quotes or backslashes.
    json::Array list;
    for (const std::string& id : ids)
        list.push_back(json::Value(id));
    json::Object resp;
    resp["ids"] = list;
    resp["inet"] = json::strToObject(R"({"help_url": ")" + help + R"("})");
    return Answer::reply(resp, delay);
}

// Keeps an item without a part apart from one whose help address is merely empty: the first gives
// "(not loaded)", the second an empty string.
std::string helpOf(const InetItem& item)
{
    return item.part ? item.part->field<Cfg::InetFieldIdxs::HELP_URL>().value.value : "(not loaded)";
}

// The members are public because the case tables below hold lambdas that take a CfgLoadScripted&.
// Code in a derived test class may not reach protected members through a reference to the base.
class CfgLoadScripted : public cfgtreetest::LoaderTestBase {
public:
    void SetUp() override
    {
        LoaderTestBase::SetUp();
        fresh();
    }
    // A new scripted service, tree and boxes (for each case of a table).
    void fresh()
    {
        // From the second call on an old service is still there. Pending events are handled and
        // the proxies retired before emplace() destroys it, so no proxy outlives the service it
        // talks to. On the first call, from SetUp(), there is nothing to wind down.
        if (svc) {
            vltest::drainEvents();
            Proxies::inst().reset(false);
            ASSERT_TRUE(Proxies::inst().waitRetired(vltest::WAIT_LIMIT));
        }
        svc.emplace();
        useService(svc->port());
        // New prompts for every case, so that a box shown in one case is not counted in the next.
        prompts = vltest::ScriptedPrompts::install();
        root = makeRoot();
        acme = &addChild(*root, kAcme);
        sales = &addChild(*acme, kSales);
        ann = &addChild(*sales, kAnn);
        bob = &addChild(*sales, "u=bob/o=sales/a=acme");
    }
    // The ids of the Inet requests the service read, in order.
    std::vector<std::string> requestedIds() const
    {
        std::vector<std::string> ids;
        for (const auto& request : svc->requests())
            if (request.tag == Ipc::GetInetCfg::TAG)
                ids.push_back(json::strToObject(request.json)["id"].asString());
        return ids;
    }
    // Answers the next requests, in order, each with its id and a help text "h:<id>".
    void answerInOrder(const std::vector<std::string>& ids)
    {
        // The scripted answers are used up one per request, in this order. The ids are the ones
        // the replies name, which need not be the ones the requests asked for.
        for (const std::string& id : ids)
            svc->scriptOnce(Ipc::GetInetCfg::TAG, inetReply({id}, "h:" + id));
    }

    // Optional, so that fresh() can destroy the service and build a new one in place.
    std::optional<vltest::ScriptedSvc> svc;
    std::shared_ptr<CfgPartInfNode> root;
    CfgPartInfNode* acme = nullptr;
    CfgPartInfNode* sales = nullptr;
    CfgPartInfNode* ann = nullptr;
    CfgPartInfNode* bob = nullptr;
};

TEST_F(CfgLoadScripted, AllUnloadedAncestorsNearestFirstEachPartUnderItsId)
{
    // The answers come in the order asked but name the nodes the other way round: each
    // part goes to the item of the id its reply names.
    answerInOrder({"", kAcme, kSales, kAnn});
    auto loader = makeLoader<InetItem>();
    int calls = 0;
    std::string seenFromCallback;
    loader->requestPart(*ann->inet, [&] {
        ++calls;
        // Read inside the callback to show that it runs only after the whole chain is in place.
        // The root's id is empty, so its text is just "h:", which still differs from "(not
        // loaded)".
        seenFromCallback = helpOf(*ann->inet) + " " + helpOf(*root->inet);
    });
    ASSERT_TRUE(vltest::waitUntil([&] { return calls > 0; }));
    vltest::drainEvents();
    // Checked after the drain, so that a second call of the callback would be noticed too.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(requestedIds(), (std::vector<std::string>{kAnn, kSales, kAcme, ""}));
    EXPECT_EQ(seenFromCallback, "h:" + kAnn + " h:");
    EXPECT_EQ(helpOf(*sales->inet), "h:" + kSales);
    EXPECT_EQ(helpOf(*acme->inet), "h:" + kAcme);
    // Every part has moved on to its item, so nothing is left behind in the loader.
    EXPECT_TRUE(loader->received.empty());
    EXPECT_TRUE(loader->idle());
    EXPECT_TRUE(prompts->shown().empty());
}

TEST_F(CfgLoadScripted, TheWalkStopsAtALoadedOrMissingAncestorItem)
{
    struct Case {
        const char* name;
        std::function<void(CfgLoadScripted&)> prepare;
        std::vector<std::string> asked;
    };
    // In the first case the walk ends at the gap, so acme and the root are not asked for although
    // both are unloaded. In the second it ends below acme, and the unloaded root above it is not
    // looked at.
    for (const Case& c : {
             Case{"sales without an Inet item", [](CfgLoadScripted& t) { t.sales->inet.reset(); }, {kAnn}},
             Case{"acme loaded",
                  [](CfgLoadScripted& t) {
                      // What stops the walk is that a part is present, even one built from a
                      // default JSON value.
                      t.acme->inet->putPart(std::make_unique<Cfg::Inet>(json::Value(), false));
                  },
                  {kAnn, kSales}},
         }) {
        SCOPED_TRACE(c.name);
        fresh();
        c.prepare(*this);
        answerInOrder(c.asked);
        auto loader = makeLoader<InetItem>();
        bool done = false;
        loader->requestPart(*ann->inet, [&] { done = true; });
        ASSERT_TRUE(vltest::waitUntil([&] { return done; }));
        EXPECT_EQ(requestedIds(), c.asked);
        EXPECT_EQ(helpOf(*ann->inet), "h:" + kAnn);
        EXPECT_EQ(helpOf(*root->inet), "(not loaded)");
    }
}

TEST_F(CfgLoadScripted, RequestsWaitTheirTurnAlsoFromInsideTheCallback)
{
    // With sales loaded each of the three loads takes exactly one request, so the number of
    // requests tells which load has started.
    sales->inet->putPart(std::make_unique<Cfg::Inet>(json::Value(), false));
    CfgPartInfNode& carl = addChild(*sales, "u=carl/o=sales/a=acme");
    answerInOrder({kAnn, bob->id().str(), carl.id().str()});
    auto loader = makeLoader<InetItem>();
    std::vector<std::string> events;
    loader->requestPart(*ann->inet, [&] {
        events.push_back("ann after " + std::to_string(requestedIds().size()) + " requests");
        loader->requestPart(*carl.inet, [&] { events.push_back("carl " + helpOf(*carl.inet)); });
        // bob, queued from outside, and carl, queued just now. Two waiting entries also mean that
        // bob's load has not started while ann's callback runs.
        EXPECT_EQ(loader->waiting.size(), 2u);
    });
    loader->requestPart(*bob->inet, [&] { events.push_back("bob " + helpOf(*bob->inet)); });
    // ann's load started at once and is not in the queue, so only bob waits.
    EXPECT_EQ(loader->waiting.size(), 1u);
    ASSERT_TRUE(vltest::waitUntil([&] { return events.size() == 3; }));
    // The 1 shows that bob's request had not been read by the service when ann's callback ran.
    // carl comes last because he was queued after bob.
    EXPECT_EQ(events, (std::vector<std::string>{"ann after 1 requests", "bob h:" + bob->id().str(),
                                                "carl h:" + carl.id().str()}));
    EXPECT_TRUE(loader->idle());
}

TEST_F(CfgLoadScripted, AQueuedRequestWhoseItemGotLoadedStillAsksAndKeepsItsPart)
{
    // Four answers for ann's load and a fifth for the queued request for sales. That one asks for
    // sales alone, since acme and the root are loaded by the time it starts.
    answerInOrder({kAnn, kSales, kAcme, "", kSales});
    auto loader = makeLoader<InetItem>();
    int annDone = 0, salesDone = 0;
    const Cfg::Inet* salesPartThen = nullptr;
    loader->requestPart(*ann->inet, [&] {
        ++annDone;
        // Remembers the address of the part that ann's load put there. Finding the same address at
        // the end proves that the later reply did not replace it.
        salesPartThen = sales->inet->part.get();
    });
    loader->requestPart(*sales->inet, [&] { ++salesDone; });
    ASSERT_TRUE(vltest::waitUntil([&] { return salesDone > 0; }));
    EXPECT_EQ(annDone, 1);
    EXPECT_EQ(requestedIds(), (std::vector<std::string>{kAnn, kSales, kAcme, "", kSales}));
    EXPECT_EQ(sales->inet->part.get(), salesPartThen);
    // The part from the repeated reply stays here under its id, because the item already has one.
    ASSERT_EQ(loader->received.count(kSales), 1u);
    EXPECT_TRUE(prompts->shown().empty());
}

TEST_F(CfgLoadScripted, UnusableRepliesShowOneBoxAndLoadNothing)
{
    struct Case {
        const char* name;
        Answer first; // the answer to ann's request; sales's is usable
    };
    // The ids are checked against the load as a whole. In the first test a reply may name another
    // node that was asked for too, but zoe is not in this load, so her reply is refused.
    for (const Case& c : {
             Case{"no id", inetReply({}, "x")},
             Case{"two ids", inetReply({kAnn, kSales}, "x")},
             Case{"another id than asked", inetReply({"u=zoe/o=sales/a=acme"}, "x")},
         }) {
        SCOPED_TRACE(c.name);
        fresh();
        acme->inet->putPart(std::make_unique<Cfg::Inet>(json::Value(), false));
        svc->scriptOnce(Ipc::GetInetCfg::TAG, c.first);
        // A good answer to the second request. sales must stay unloaded all the same: one unusable
        // reply spoils the whole load.
        svc->scriptOnce(Ipc::GetInetCfg::TAG, inetReply({kSales}, "h:sales"));
        auto loader = makeLoader<InetItem>();
        bool called = false;
        loader->requestPart(*ann->inet, [&] { called = true; });
        ASSERT_TRUE(vltest::waitUntil([&] { return !prompts->shown().empty(); }));
        // The box can come up before the service has read the second request. Waiting for both and
        // then draining gives the good reply its chance to do harm before the checks.
        ASSERT_TRUE(svc->waitForRequests(2));
        vltest::drainEvents();
        ASSERT_EQ(prompts->shown().size(), 1u);
        EXPECT_EQ(prompts->shown()[0].text.toStdString(), kBoxNoSuch);
        EXPECT_EQ(prompts->shown()[0].icon, qtmfc::PromptIcon::Error);
        EXPECT_FALSE(called);
        EXPECT_FALSE(ann->inet->part);
        EXPECT_FALSE(sales->inet->part);
        // A failed load detaches the loader from its owner, which is why the next request stays in
        // the queue.
        EXPECT_EQ(loader->owner, nullptr);
        // A detached loader queues a request that never starts.
        loader->requestPart(*bob->inet, [&] { called = true; });
        vltest::drainEvents();
        EXPECT_EQ(svc->requests().size(), 2u);
    }
}

TEST_F(CfgLoadScripted, RepliesAndFailuresAfterTheOwnerLetGoDoNothing)
{
    for (const Answer& answer : {inetReply({kAnn}, "late", std::chrono::milliseconds(200)), Answer::dropped()}) {
        SCOPED_TRACE(answer.drop ? "dropped connection" : "late reply");
        fresh();
        svc->script(Ipc::GetInetCfg::TAG, answer);
        // Without this item the walk ends at ann, so one request is in flight and a single answer
        // settles it.
        sales->inet.reset();
        auto loader = makeLoader<InetItem>();
        bool called = false;
        loader->requestPart(*ann->inet, [&] { called = true; });
        // Clearing the owner is how a load is abandoned. It happens before the event loop runs
        // again, so the answer, late or dropped, finds no owner.
        loader->owner = nullptr;
        std::weak_ptr<cfgtreetest::TestLoader<InetItem>> alive = loader;
        loader.reset();
        // The command in flight keeps the loader until its answer is handled.
        ASSERT_TRUE(vltest::waitUntil([&] { return alive.expired(); }));
        vltest::drainEvents();
        EXPECT_EQ(requestedIds(), (std::vector<std::string>{kAnn}));
        EXPECT_FALSE(called);
        EXPECT_FALSE(ann->inet->part);
        EXPECT_TRUE(prompts->shown().empty());
    }
}

} // namespace
