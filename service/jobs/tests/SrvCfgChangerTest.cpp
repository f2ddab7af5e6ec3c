/*
 * Tests SrvCfgChanger, which queues configuration changes and sends them to the operator from a
 * thread of its own. Tests add changes with set() and remove(), steer the queue with control(),
 * and look at the result in three places: the simulator's record of changes, the answers to
 * control requests, and the log. Because sending goes on in the background, a test suspends the
 * queue, holds a request at the simulator or takes the sites down to reach a known state before it
 * goes on. Retry delays follow the service clock, which the tests move by hand.
 */
#include "service/core/tests/OwnLog.h"
#include "service/jobs/SrvCfgChanger.h"
#include "service/jobs/tests/PushWorld.h"
#include "shared/inet/ThreadInet.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pushtest::count;
using pushtest::logText;
using pushtest::waitUntil;
using VLSvc::SrvCfgChanger;
using Control = Ipc::ControlSrvChanger;

// Node ids start with the node itself and end with the account.
const char* const kUser = "u=z/o=y/a=x";

// The control requests the component answered later, as the command server would send them.
struct Answers {
    // Answers may arrive from the changer's thread, so the list is guarded. Tests read it directly
    // only after size() has shown the number they wait for.
    std::mutex mutex;
    std::vector<std::shared_ptr<Control>> answered;

    SrvCfgChanger::Answer answer()
    {
        // The returned function keeps a pointer to this object, which must therefore outlive
        // whoever holds the function.
        return [this](const std::shared_ptr<Control>& request) {
            std::lock_guard lock(mutex);
            answered.push_back(request);
        };
    }
    std::size_t size()
    {
        std::lock_guard lock(mutex);
        return answered.size();
    }
};

// The bases are built in this order: the test's own log is set up first, and only then is the old
// file removed, before any member can write to it.
class SrvCfgChangerTest : public testing::Test, private OwnLog, private pushtest::FreshLog {
protected:
    SrvCfgChangerTest()
    {
        svc::testing::advance(0s);
        // The tree the simulated operator knows: an account, a unit and a user.
        world_.sim.op().setTree(boost::json::parse(R"([{"id":["a=x"],"nodes":[{"id":["o=y","a=x"],"nodes":[)"
                                                   R"({"id":["u=z","o=y","a=x"]}]}]}])")
                                    .as_array());
    }
    // These switches are global and one test turns them on; without the reset, later tests in the
    // same process would run with them.
    ~SrvCfgChangerTest() override
    {
        g_LogVerbose = false;
        Inet::g_curlDbgLog = false;
    }

    void set(const std::string& part, const std::string& id, const std::string& data, bool fromOpsDesk = false)
    {
        changer_.addToQ(CfgPartKey(part, Cfg::Id(id, false)), json::strToObject(data.data(), data.size()),
                        fromOpsDesk);
    }
    // A removal names a node but no part, and carries null as its data.
    void remove(const std::string& id)
    {
        changer_.addToQImpl({Cfg::CfgNodeId(Cfg::Id(id, false)), "", false, json::Value(json_null()), false});
    }
    // Returns true when the request is settled at once and false when its answer follows through
    // answers_. The plain int allows types outside the enumeration, such as 7.
    bool control(int type)
    {
        return changer_.control(std::make_shared<Control>(nullptr, static_cast<Control::SuspendType>(type)),
                                answers_.answer());
    }
    // Each change as compact JSON text in the order the operator recorded it, so grouping and
    // sequence can be compared in one step.
    std::vector<std::string> received()
    {
        std::vector<std::string> nodes;
        for (const auto& change : world_.sim.op().configChanges())
            nodes.push_back(boost::json::serialize(change.node));
        return nodes;
    }
    std::vector<vlopsim::JournalEntry> pushCalls()
    {
        std::vector<vlopsim::JournalEntry> calls;
        for (auto& entry : world_.sim.journal())
            if (entry.rpcMethod == "vl_cfg_change")
                calls.push_back(std::move(entry));
        return calls;
    }
    // Waits while letting every held request go on (the other site's hold among them,
    // should a later request meet it).
    bool waitReleasing(const std::function<bool()>& done)
    {
        return waitUntil([&] {
            world_.sim.releaseHeld();
            return done();
        });
    }
    // A change that is waiting for a retry still counts as queued, so zero means that nothing is
    // left to send.
    bool drained()
    {
        return waitUntil([this] { return changer_.queueState().queued == 0; });
    }

    pushtest::PushWorld world_;
    Answers answers_;
    // Declared last and so destroyed first, while the configuration, the proxies and the answers
    // it uses still exist.
    SrvCfgChanger changer_{world_.cfg, world_.proxies};
};

TEST_F(SrvCfgChangerTest, ChangesOfOneNodeAreGroupedAndARemovalCoversThoseBeforeIt)
{
    EXPECT_TRUE(control(0));  // hold everything back until the queue is complete
    set("inet", kUser, R"({"first":1})");
    set("reg", kUser, R"({"r":1})");
    set("app", "a=x", R"({"descr":"acct"})");
    set("inet", kUser, R"({"second":2})");
    // Four changes become three requests. The first two are for the same user and go out together;
    // the account's change comes next, and the user's second "inet" change stays behind it, so the
    // order in which changes were made is kept.
    EXPECT_EQ(changer_.queueState().queued, 4u);
    // Type 3 sets the queue going again. Changes are waiting, so the answer comes later.
    EXPECT_FALSE(control(3));
    ASSERT_TRUE(drained());
    ASSERT_TRUE(waitUntil([this] { return answers_.size() == 1; }));
    EXPECT_EQ(received(), (std::vector<std::string>{
                              R"({"id":["u=z","o=y","a=x"],"inet":{"first":1},"reg":{"r":1}})",
                              R"({"id":["a=x"],"app":{"descr":"acct"}})",
                              R"({"id":["u=z","o=y","a=x"],"inet":{"second":2}})",
                          }));
    EXPECT_TRUE(answers_.answered[0]->ok());

    // received() keeps growing over the whole test, so the second half is compared from this
    // offset.
    const std::size_t before = received().size();
    EXPECT_TRUE(control(0));
    set("reg", kUser, R"({"r":2})");
    set("po", kUser, "{}");
    // The two changes queued before the removal would be pointless for a node that goes away, so
    // neither is sent.
    remove(kUser);
    set("deps", kUser, R"({"d":1})");  // after the removal: a request of its own
    EXPECT_FALSE(control(3));
    ASSERT_TRUE(drained());
    const std::vector<std::string> all = received();
    // Four queued items, two requests: the removal and the change made after it.
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before], R"({"id":["u=z","o=y","a=x"],"erase_me":true})");
    EXPECT_EQ(all[before + 1], R"({"id":["u=z","o=y","a=x"],"deps":{"d":1}})");
}

// A and B have different names and travel as one change. The third names A again, so it goes
// separately and after the first; the operator therefore ends up with the later title.
TEST_F(SrvCfgChangerTest, PresetsChangesJoinWhenTheyDoNotOverlap)
{
    EXPECT_TRUE(control(0));
    set("presets", kUser, R"({"pack_presets":[{"name":"A"}]})");
    set("presets", kUser, R"({"pack_presets":[{"name":"B"}]})");
    set("presets", kUser, R"({"pack_presets":[{"name":"A","title":"again"}]})");
    EXPECT_FALSE(control(3));
    ASSERT_TRUE(drained());
    EXPECT_EQ(received(), (std::vector<std::string>{
                              R"({"id":["u=z","o=y","a=x"],"presets":{"pack_presets":[{"name":"A"},{"name":"B"}]}})",
                              R"({"id":["u=z","o=y","a=x"],"presets":{"pack_presets":[{"name":"A","title":"again"}]}})",
                          }));
}

TEST_F(SrvCfgChangerTest, WaitingControlsAreAnsweredTogetherWithTheRefusalsMetThenItStaysSuspended)
{
    // Each site gets a hold, since the first request may go to either. It uses up one of them, and
    // the other stays in place until a later request meets it.
    for (int site : {0, 1})
        world_.sim.pushFault({.kind = vlopsim::Fault::Kind::Hold, .delay = 10s, .target = "vl_cfg_change"}, site);
    set("inet", "u=ghost/o=y/a=x", R"({"g":1})");  // unknown to the operator: refused
    // The first change is now in flight, so what follows is certain to happen during a send.
    ASSERT_TRUE(waitUntil([this] { return world_.sim.heldCount() == 1; }));
    set("reg", kUser, R"({"r":1})");
    // Two type 1 requests are left waiting, to show that both are answered and that neither
    // replaces the other.
    EXPECT_FALSE(control(1));
    EXPECT_FALSE(control(1));
    EXPECT_EQ(answers_.size(), 0u);
    ASSERT_TRUE(waitReleasing([this] { return answers_.size() == 2; }));
    // The operator's refusal is kept for the waiting requests instead of leading to a retry; the
    // queue moves on to the next change.
    const std::vector<std::string> expected = {
        R"(Failed to set "inet" in ["u=ghost","o=y","a=x"]. RPC response error "Unknown configuration id )"
        R"(["u=ghost","o=y","a=x"]")"};
    for (const auto& answered : answers_.answered)
        EXPECT_EQ(answered->errs(), expected);
    // Both changes reached the operator, and the refused one is in its record too.
    EXPECT_EQ(received().size(), 2u);

    // Type 1 leaves it suspended: the next change waits.
    set("po", kUser, "{}");
    // Leaves time for a wrongly sent change to go out before the queue is checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(changer_.queueState().queued, 1u);
    EXPECT_FALSE(control(3));
    ASSERT_TRUE(waitReleasing([this] { return answers_.size() == 3; }));
    // The earlier refusal was already reported, so it does not turn up in this answer.
    EXPECT_TRUE(answers_.answered[2]->ok());
    EXPECT_EQ(received().size(), 3u);
    // Nothing queued: answered at once, for every type.
    for (int type : {0, 1, 2, 3, 7})
        EXPECT_TRUE(control(type)) << type;
}

TEST_F(SrvCfgChangerTest, WithNoSiteReachableTheDelaysGrowOnTheServiceClockAndASuccessResetsThem)
{
    world_.sim.setSiteDown(0, true);
    world_.sim.setSiteDown(1, true);
    set("inet", kUser, R"({"i":1})");
    // Each delay is twice the last plus 2: 2, 6, 14, up to 1022. The next would be 2046 and is cut
    // to 1800, after which the delay grows by one second each time.
    const std::uint32_t delays[] = {2, 6, 14, 30, 62, 126, 254, 510, 1022, 1800, 1801, 1802};
    for (std::size_t attempt = 0; attempt < std::size(delays); ++attempt) {
        const std::uint32_t delay = delays[attempt];
        const std::string line = "May try again after " + std::to_string(delay) + "s";
        // Each delay occurs once in this run, so one matching line proves that this very attempt
        // has failed. The words before the number keep "2s" from matching "62s".
        ASSERT_TRUE(waitUntil([&] { return count(logText(), line) == 1; })) << line;
        EXPECT_EQ(changer_.queueState().queued, 1u);
        EXPECT_EQ(changer_.queueState().delaySecs, delay);
        // Not a moment before its time.
        svc::testing::advance(std::chrono::seconds(delay) - 1s);
        // The clock is moved by hand, but the thread needs real time to wake up and make the
        // mistake of sending too early.
        std::this_thread::sleep_for(150ms);
        // One failure line for each attempt so far; a send before its time would add another.
        EXPECT_EQ(count(logText(), "Failed to send configuration change to any server site."),
                  attempt + 1);
        svc::testing::advance(1s);
    }
    // The thirteenth failure must be logged before the sites come back, so that the next attempt
    // is the one that succeeds.
    ASSERT_TRUE(waitUntil([&] { return count(logText(), "May try again after 1803s") == 1; }));
    world_.sim.setSiteDown(0, false);
    world_.sim.setSiteDown(1, false);
    svc::testing::advance(1803s);
    ASSERT_TRUE(drained());
    // The success has cleared the delay; the end of the test shows the next failure starting from
    // 2 seconds again.
    EXPECT_EQ(changer_.queueState().delaySecs, 0u);
    EXPECT_EQ(received().size(), 1u);

    world_.sim.setSiteDown(0, true);
    world_.sim.setSiteDown(1, true);
    set("reg", kUser, R"({"r":1})");
    // The second such line in the log: the first came from the very first attempt.
    ASSERT_TRUE(waitUntil([&] { return count(logText(), "May try again after 2s") == 2; }));
}

TEST_F(SrvCfgChangerTest, ADiscardDuringASendKeepsTheChangesQueuedAfterIt)
{
    for (int site : {0, 1})
        world_.sim.pushFault({.kind = vlopsim::Fault::Kind::Hold, .delay = 10s, .target = "vl_cfg_change"}, site);
    set("inet", kUser, R"({"in_flight":1})");
    ASSERT_TRUE(waitUntil([this] { return world_.sim.heldCount() == 1; }));
    // Type 0 drops what is queued and suspends sending, and it is settled at once even though a
    // request is in flight.
    EXPECT_TRUE(control(0));
    // The change in flight has left the count, although its request can no longer be taken back.
    EXPECT_EQ(changer_.queueState().queued, 0u);
    set("reg", kUser, R"({"after":1})");
    world_.sim.releaseHeld();
    // The held request still gets through to the operator after the discard.
    ASSERT_TRUE(waitUntil([this] { return received().size() == 1; }));
    std::this_thread::sleep_for(300ms);
    // When that send completes, it must not take the new change off the queue as if it were its
    // own. The new change also stays unsent, because the queue is suspended.
    EXPECT_EQ(changer_.queueState().queued, 1u);
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(SrvCfgChangerTest, AStopWithChangesQueuedMailsTheLossAndAnswersTheWaitingControl)
{
    world_.sim.setSiteDown(0, true);
    world_.sim.setSiteDown(1, true);
    set("inet", kUser, R"({"i":1})");
    // The first attempt has failed, so the stop below hits the changer while it waits for a retry.
    ASSERT_TRUE(waitUntil([&] { return count(logText(), "May try again after 2s") == 1; }));
    EXPECT_FALSE(control(1));
    changer_.requestStop();
    // Once the thread has ended, no further answer can arrive and the list can be read directly.
    changer_.waitStopped();
    ASSERT_EQ(answers_.size(), 1u);
    const std::vector<std::string>& errs = answers_.answered[0]->errs();
    ASSERT_FALSE(errs.empty());
    // The failed send comes first in the errors, and the notice of the loss closes them.
    EXPECT_EQ(errs.back(), SrvCfgChanger::LOSS_ERROR_TEXT);
    EXPECT_NE(errs.front().find(R"(Failed to set "inet" in ["u=z","o=y","a=x"]. )"), std::string::npos)
        << errs.front();
    const auto mails = world_.sim.mails();
    // Exactly one mail reaches the simulator's SMTP sink.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].data.find(SrvCfgChanger::LOSS_MAIL_TEXT), std::string::npos);
    EXPECT_NE(logText().find("SrvCfgChanger failed to empty the changes queue before stopping. 1 cfg update(s) "
                             "will not be reflected on the server side!"),
              std::string::npos);
}

TEST_F(SrvCfgChangerTest, EveryTokenNamesTheNodeMarksOnlyAdministrationToolChangesAndStaysOutOfTheLog)
{
    // Both kinds of detailed logging are on, so the token is looked for where it would be
    // likeliest to appear.
    g_LogVerbose = true;
    Inet::g_curlDbgLog = true;
    set("inet", kUser, R"({"i":1})");
    // Waiting here keeps the changes in two separate calls and fixes their order: index 1 is the
    // one made with fromOpsDesk.
    ASSERT_TRUE(drained());
    set("app", "a=x", R"({"descr":"from the tool"})", true);
    ASSERT_TRUE(drained());
    const auto calls = pushCalls();
    ASSERT_EQ(calls.size(), 2u);
    const std::string log = logText();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].tokenError, "");
        const boost::json::object token = boost::json::parse(calls[i].tokenText).as_object();
        EXPECT_EQ(token.at("node"), boost::json::value(std::to_string(world_.cfg.nodeRego.nodeId)));
        // The mark is left out of an ordinary change's token, not set to false.
        EXPECT_EQ(token.contains("opsdesk_config"), i == 1);
        EXPECT_EQ(calls[i].params.as_object().at("key_id"),
                  boost::json::value(std::to_string(world_.cfg.nodeRego.keyId)));
        // An empty token would make the search below match at position 0.
        ASSERT_FALSE(calls[i].token.empty());
        // The first 40 characters are enough, so a token that was cut short in the log is found
        // too.
        EXPECT_EQ(log.find(calls[i].token.substr(0, 40)), std::string::npos);
    }
    // Shows that the request was logged at all; without this line the searches for secrets could
    // succeed on an empty log.
    EXPECT_NE(log.find("SrvCfgChange req with params "), std::string::npos);
    EXPECT_EQ(log.find("BEGIN PUBLIC KEY"), std::string::npos);
}

TEST_F(SrvCfgChangerTest, AnExceptionWhilePreparingARequestCountsAsAFailedSend)
{
    // Encrypting the token now throws, so the failure happens before anything is sent.
    world_.cfg.nodeRego.key = "not a key";
    set("inet", kUser, R"({"i":1})");
    // This line carries the component's name and a small "may", unlike the one written when no
    // site can be reached.
    ASSERT_TRUE(waitUntil([&] { return count(logText(), "SrvCfgChanger may try again after 2s") == 1; }));
    EXPECT_NE(logText().find("Exception in SrvCfgChanger thread. "), std::string::npos);
    svc::testing::advance(2s);
    // The delay goes from 2 to 6 seconds, the same steps as after a failed transfer.
    ASSERT_TRUE(waitUntil([&] { return count(logText(), "SrvCfgChanger may try again after 6s") == 1; }));
    // The change is kept for the next attempt and not lost to the exception.
    EXPECT_EQ(changer_.queueState().queued, 1u);
    EXPECT_TRUE(pushCalls().empty());
}

} // namespace
