#include "service/core/Clock.h"
#include "service/core/tests/OwnLog.h"
#include "service/jobs/UploadPack.h"
#include "service/jobs/tests/UploadWorld.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <set>

namespace {

using namespace std::chrono_literals;
using pushtest::count;
using pushtest::logText;
using pushtest::waitUntil;
using uploadtest::UploadWorld;
using VLSvc::UploadPack;
using VLSvc::UploadSess;
using vlopsim::Fault;

class UploaderTest : public testing::Test,
                       private uploadtest::OwnDataFolder,
                       private OwnLog,
                       private pushtest::FreshLog {
protected:
    UploaderTest() { svc::testing::advance(0s); }

    std::set<std::string> locked(const std::vector<std::string>& ids)
    {
        std::set<std::string> found;
        for (const std::string& id : ids) {
            const vldemo::StoredMailing stored = world_.read(id);
            if (stored.users.findUploadInf() != stored.users.end())
                found.insert(id);
        }
        return found;
    }
    void pausePuts(std::int64_t retryAfter, const char* comment = "")
    {
        world_.push.sim.pushFault(Fault{.kind = Fault::Kind::CutPut, .cutAfter = 1000, .target = "PUT"});
        world_.push.sim.scriptReply("propfind",
                                    boost::json::object{{"result", {{"retry_after", retryAfter}, {"comment", comment}}}});
    }

    UploadWorld world_;
};

// With max_sync_uploads 2 and five mailings waiting, the last two of the listing start
// and the others follow as those end.
TEST_F(UploaderTest, TheLimitStartsTheLastTwoOfTheListingAndTheRestAfterThem)
{
    world_.push.cfg.maxSimultaneousUploads = 2;
    world_.oneSite();
    std::vector<std::string> ids;
    for (int i = 1; i <= 5; ++i)
        ids.push_back(world_.seed(1, uploadtest::kOwner, "ann", 1700000000 + i));
    const std::vector<std::string> listed = world_.listing();
    ASSERT_EQ(listed.size(), 5u);
    world_.push.sim.pushFault(Fault{.kind = Fault::Kind::Hold, .delay = 60s, .target = "PUT"});
    world_.push.sim.pushFault(Fault{.kind = Fault::Kind::Hold, .delay = 60s, .target = "PUT"});

    world_.uploader.checkDB(world_.dbAddress(), "ann");
    ASSERT_TRUE(waitUntil([&] { return world_.push.sim.heldCount() == 2; })) << logText();
    EXPECT_EQ(locked(ids), (std::set<std::string>{listed[3], listed[4]}));
    EXPECT_EQ(world_.uploader.currentUploads(), 2u);
    EXPECT_EQ(count(logText(), "Max simultaneous uploads reached. 2 total current upload(s)."), 1u);

    world_.push.sim.releaseHeld();
    for (const std::string& id : ids)
        EXPECT_TRUE(world_.waitStatus(id, UploadPack::UPLOADED)) << id;
    EXPECT_EQ(world_.push.sim.op().sessions().size(), 5u);
}

// A session the server paused does not count against the limit while it waits: another
// database's mailing uploads meanwhile. The paused mailing shows the seconds left, ends
// at -2 to be tried again and is listed again after the back-off.
TEST_F(UploaderTest, AServerPauseLiftsTheLimitByOneAndThePausedMailingFollowsLater)
{
    world_.push.cfg.maxSimultaneousUploads = 1;
    world_.oneSite();
    const std::string paused = world_.seed(1, uploadtest::kOwner, "ann");
    const std::string other = world_.seed(1, uploadtest::kOwner, "bob");
    pausePuts(30);

    world_.uploader.checkDB(world_.dbAddress(), "ann");
    ASSERT_TRUE(waitUntil([&] {
        return world_.read(paused).statusText.rfind("Paused from server, retry after ", 0) == 0;
    })) << logText();
    EXPECT_EQ(world_.read(paused).statusText, "Paused from server, retry after 30s");
    EXPECT_EQ(world_.uploader.pausedSessions(), 1u);

    world_.uploader.checkDB(world_.dbAddress(), "bob");
    EXPECT_TRUE(world_.waitStatus(other, UploadPack::UPLOADED, "bob")) << logText();

    world_.push.sim.clearReply("propfind");
    svc::testing::advance(31s);
    ASSERT_TRUE(world_.waitStatus(paused, UploadPack::RETRY_LATER)) << logText();
    EXPECT_EQ(world_.read(paused).statusText, UploadSess::PAUSED_TEXT);
    EXPECT_EQ(world_.uploader.pausedSessions(), 0u);
    svc::testing::advance(5s);  // the back-off's first wait is 4 s
    EXPECT_TRUE(world_.waitStatus(paused, UploadPack::UPLOADED)) << logText();
}

// "retry_after" -1 rejects the mailing for good with the server's comment, and the
// administrator gets a mail.
TEST_F(UploaderTest, ARejectedSessionEndsTheMailingWithTheServersComment)
{
    world_.oneSite();
    const std::string id = world_.seed(2);
    pausePuts(-1, "duplicate mailing");
    world_.uploader.checkDB(world_.dbAddress(), "ann");
    ASSERT_TRUE(world_.waitStatus(id, UploadPack::REJECTED_BY_SERVER)) << logText();
    EXPECT_EQ(world_.read(id).statusText, "Rejected by server: duplicate mailing");
    ASSERT_TRUE(waitUntil([&] { return world_.push.sim.mails().size() == 1; }));
    EXPECT_NE(world_.push.sim.mails()[0].data.find("Server rejected upload session for "), std::string::npos);
}

// "service_stop" in a session's start: 30 pauses all uploads for 90 s (a check meanwhile
// does nothing; the end of the pause lists the databases again), -1 suspends them until
// the service starts again.
TEST_F(UploaderTest, ServiceStopPausesOrSuspendsTheUploads)
{
    const std::string id = world_.seed(1);
    world_.push.sim.op().setSessionReconfig(boost::json::parse(R"({"service_stop": 30})"));
    world_.uploader.checkDB(world_.dbAddress(), "ann");
    ASSERT_TRUE(waitUntil([&] { return world_.read(id).statusText == UploadSess::RECONFIGURED_TEXT; }))
        << logText();
    EXPECT_EQ(world_.read(id).status, UploadPack::RETRY_LATER);
    EXPECT_TRUE(world_.uploader.stopFlag());
    world_.push.sim.op().setSessionReconfig(nullptr);

    world_.uploader.checkDB(world_.dbAddress(), "ann");
    svc::testing::advance(89s);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(world_.read(id).status, UploadPack::RETRY_LATER) << "still paused";
    svc::testing::advance(2s);
    EXPECT_TRUE(world_.waitStatus(id, UploadPack::UPLOADED)) << logText();
    EXPECT_FALSE(world_.uploader.stopFlag());

    const std::string second = world_.seed(1);
    world_.push.sim.op().setSessionReconfig(boost::json::parse(R"({"service_stop": -1})"));
    world_.uploader.checkDB(world_.dbAddress(), "ann");
    ASSERT_TRUE(waitUntil([&] { return world_.read(second).statusText == UploadSess::RECONFIGURED_TEXT; }));
    EXPECT_TRUE(world_.uploader.stopRequested());
    world_.push.sim.op().setSessionReconfig(nullptr);
    world_.uploader.checkDB(world_.dbAddress(), "ann");
    svc::testing::advance(3600s);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(world_.read(second).status, UploadPack::RETRY_LATER) << "suspended until the next start";
}

// A stop while the operator holds the PUT: the uploader has stopped within 5 s and the
// mailing waits to be tried again.
TEST_F(UploaderTest, AStopWhileThePutIsHeldEndsWithinFiveSeconds)
{
    world_.oneSite();
    const std::string id = world_.seed(3);
    world_.push.sim.pushFault(Fault{.kind = Fault::Kind::Hold, .delay = 60s, .target = "PUT"});
    world_.uploader.checkDB(world_.dbAddress(), "ann");
    ASSERT_TRUE(waitUntil([&] { return world_.push.sim.heldCount() == 1; })) << logText();

    const auto stopAt = std::chrono::steady_clock::now();
    world_.uploader.requestStop();
    world_.uploader.waitStopped();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 5s);
    ASSERT_TRUE(waitUntil([&] { return world_.read(id).status == UploadPack::RETRY_LATER; })) << logText();
    EXPECT_EQ(UploadWorld::tmpFiles(id), 0u);
}

} // namespace
