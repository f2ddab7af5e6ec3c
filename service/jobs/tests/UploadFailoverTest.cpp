// A transfer whose site fails goes over to the other site within a bound, and a mailing
// whose sites both fail ends as a failure that frees its upload slot: one session
// against the operator simulator, and the scheduler over the real database server.
#include "service/core/Clock.h"
#include "service/core/tests/OwnLog.h"
#include "service/jobs/UploadPack.h"
#include "service/jobs/UploadSess.h"
#include "service/jobs/Uploader.h"
#include "service/jobs/tests/UploadWorld.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <set>

namespace {

using namespace std::chrono_literals;
using pushtest::logText;
using pushtest::waitUntil;
using uploadtest::UploadWorld;
using VLSvc::UploadPack;
using VLSvc::UploadSess;
using vlopsim::Fault;

// A session that can act on the site while the file goes out.
class WatchedSess : public UploadSess {
public:
    using UploadSess::UploadSess;

    bool onProgress(std::uint64_t sent, std::uint64_t total) override
    {
        if (sent > 0 && sent < total && whileSending)
            whileSending();
        return UploadSess::onProgress(sent, total);
    }

    std::function<void()> whileSending;
};

class UploadFailoverTest : public testing::Test, private OwnLog, private pushtest::FreshLog {
protected:
    UploadFailoverTest()
    {
        svc::testing::advance(0s);
        world_.cfg.dbPort = "1";
        file_ = world_.dir.path() / "mail 1.vlm";
        std::mt19937 random(11);
        std::string content(300 * 1024, '\0');
        for (char& c : content)
            c = static_cast<char>(random());
        std::ofstream(file_.string(), std::ios::binary) << content;
    }
    ~UploadFailoverTest() override { world_.sim.releaseHeld(); }

    std::vector<vlopsim::JournalEntry> calls(const std::string& what)
    {
        std::vector<vlopsim::JournalEntry> found;
        for (auto& entry : world_.sim.journal())
            if (entry.rpcMethod == what || (what == "PUT" && entry.method == "PUT"))
                found.push_back(entry);
        return found;
    }
    // The site of the session started last.
    int sessionSite()
    {
        const auto starts = calls("get_session");
        return starts.empty() ? -1 : starts.back().site;
    }
    // Runs the session on a thread of its own; a session still running after the bound is
    // stopped (so a fault that never lets go fails the test instead of hanging it).
    bool runBounded(UploadSess& sess, std::chrono::seconds bound = 60s)
    {
        sess.setWaitFunction([](std::chrono::milliseconds) {});
        auto ended = std::async(std::launch::async, [&] { sess.upload(file_); });
        if (ended.wait_for(bound) == std::future_status::ready)
            return true;
        uploader_.requestStop();
        world_.sim.releaseHeld();
        ended.wait();
        return false;
    }

    pushtest::PushWorld world_;
    VLSvc::Uploader uploader_{world_.cfg, world_.proxies, VLSvc::UploaderHooks{}};
    boost::filesystem::path file_;
};

// What ends a session on its site, and where the upload then ends: a site that goes away
// mid-transfer (the other site takes the file), a 409 on each site for a session it no
// longer knows, and attempts that fail without progress on each site (the bound); every
// case ends within the bound with one session per site.
TEST_F(UploadFailoverTest, AFailingSiteEndsTheSessionAndTheOtherSiteIsTried)
{
    struct Case {
        const char* name;
        std::function<void(WatchedSess&)> arrange;
        int code;
        std::size_t puts;  // PUTs the operator answered or cut, over both sites (a dropped one is not seen)
    };
    const std::uint32_t bound = UploadSess::MAX_STALLED_ATTEMPTS;
    const std::vector<Case> cases = {
        {"the site goes down mid-transfer",
         [this](WatchedSess& sess) {
             sess.whileSending = [this, done = false]() mutable {
                 if (!done) {
                     done = true;
                     world_.sim.setSiteDown(sessionSite(), true);
                 }
             };
         },
         UploadSess::UPLOADED, 1},
        {"both sites go down mid-transfer",
         [this](WatchedSess& sess) {
             sess.whileSending = [this, downed = std::set<int>()]() mutable {
                 const int site = sessionSite();
                 if (downed.insert(site).second)
                     world_.sim.setSiteDown(site, true);
             };
         },
         UploadSess::RETRY, 0},
        {"409 on both sites",
         [this](WatchedSess&) {
             for (int site : {0, 1})
                 world_.sim.pushFault(Fault{.kind = Fault::Kind::Status, .status = 409, .body = "gone", .target = "PUT"},
                                      site);
         },
         UploadSess::RETRY, 2},
        {"every attempt fails without progress",
         [this, bound](WatchedSess&) {
             for (int site : {0, 1})
                 for (std::uint32_t i = 0; i < bound; ++i)
                     world_.sim.pushFault(Fault{.kind = Fault::Kind::CutPut, .cutAfter = 0, .target = "PUT"}, site);
         },
         UploadSess::RETRY, 2 * bound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world_.sim.clearJournal();
        WatchedSess sess(uploader_);
        c.arrange(sess);
        ASSERT_TRUE(runBounded(sess)) << "the session never ended\n" << logText();
        for (int site : {0, 1}) {
            world_.sim.setSiteDown(site, false);
            EXPECT_EQ(world_.sim.pendingFaults(site), 0u);
        }
        EXPECT_EQ(sess.recordedCode(), c.code);
        const auto starts = calls("get_session");
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_NE(starts[0].site, starts[1].site);
        EXPECT_EQ(calls("PUT").size(), c.puts);
    }
}

class MailingFailoverTest : public testing::Test,
                            private uploadtest::OwnDataFolder,
                            private OwnLog,
                            private pushtest::FreshLog {
protected:
    MailingFailoverTest() { svc::testing::advance(0s); }

    UploadWorld world_;
};

// Both transfers of max_sync_uploads hang on sites that then go down: both mailings end
// "to be tried again" and give their slots back, and once the sites are back every
// mailing, the one that waited for a slot too, is uploaded.
TEST_F(MailingFailoverTest, MailingsWhoseSitesFailEndAndFreeTheirSlots)
{
    const std::vector<std::string> ids = {world_.seed(3), world_.seed(3), world_.seed(3)};
    for (int site : {0, 1})
        for (int i = 0; i < 2; ++i)
            world_.push.sim.pushFault(Fault{.kind = Fault::Kind::Hold, .delay = 60s, .target = "PUT"}, site);
    world_.uploader.checkDB(world_.dbAddress(), "ann");
    ASSERT_TRUE(waitUntil([&] { return world_.push.sim.heldCount() == 2; })) << logText();
    EXPECT_EQ(world_.uploader.currentUploads(), 2u);

    for (int site : {0, 1})
        world_.push.sim.setSiteDown(site, true);
    ASSERT_TRUE(waitUntil([&] { return world_.uploader.currentUploads() == 0; }, 60s)) << logText();
    std::size_t failed = 0;
    for (const std::string& id : ids) {
        const vldemo::StoredMailing stored = world_.read(id);
        if (stored.statusText == UploadSess::FAILED_TEXT) {
            ++failed;
            EXPECT_EQ(stored.status, UploadPack::RETRY_LATER);
        }
    }
    EXPECT_EQ(failed, 2u) << logText();

    for (int site : {0, 1})
        world_.push.sim.setSiteDown(site, false);
    world_.uploader.checkDB(world_.dbAddress(), "ann");
    for (const std::string& id : ids)
        EXPECT_TRUE(waitUntil(
            [&] {
                // Holds not yet met let go of the retried transfers at once.
                world_.push.sim.releaseHeld();
                return world_.read(id).status == UploadPack::UPLOADED;
            },
            90s))
            << id << logText();
}

// A mailing whose upload failed is listed again after the back-off, also while the
// service's worker pool is busy with something long: the retry waits on the database's
// own listing connection.
TEST_F(MailingFailoverTest, TheListingRetryWaitsOnTheDatabasesOwnConnection)
{
    const std::string id = world_.seed(1);
    for (int site : {0, 1})
        world_.push.sim.setSiteDown(site, true);
    std::promise<void> gate;
    boost::asio::post(world_.push.proxies.ioContext(), [busy = gate.get_future().share()] { busy.wait_for(30s); });

    const std::string listing = "Checking for pending uploads in \"ann\"";
    world_.uploader.checkDB(world_.dbAddress(), "ann");
    ASSERT_TRUE(waitUntil([&] { return world_.read(id).statusText == UploadSess::FAILED_TEXT; })) << logText();
    EXPECT_TRUE(waitUntil([&] { return pushtest::count(logText(), listing) >= 2; }, 15s)) << logText();
    gate.set_value();
}

// The status text follows the highest position reported: a retried attempt that starts
// again lower writes nothing until it passes it.
TEST_F(MailingFailoverTest, TheStatusTextNeverGoesBackAcrossARetry)
{
    const std::string id = world_.seed(1);
    auto pack = std::make_shared<UploadPack>(
        world_.uploader, id,
        world_.push.proxies.getProxy(Ipc::HostPort(world_.dbAddress(), false, "45678"), "ann", false));
    struct Report {
        std::uint64_t sent;
        const char* text;
    };
    const std::vector<Report> reports = {{500, "50% uploaded"}, {200, "50% uploaded"}, {0, "50% uploaded"},
                                         {499, "50% uploaded"}, {610, "61% uploaded"}};
    for (const Report& r : reports) {
        SCOPED_TRACE(r.sent);
        EXPECT_TRUE(pack->onProgress(r.sent, 1000));
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(waitUntil([&] { return world_.read(id).statusText == r.text; }, 5s));
    }
}

} // namespace
