#include "service/core/Clock.h"
#include "service/core/tests/OwnLog.h"
#include "service/jobs/UploadPack.h"
#include "service/jobs/tests/UploadWorld.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace std::chrono_literals;
using pushtest::count;
using pushtest::logText;
using pushtest::waitUntil;
using uploadtest::UploadWorld;
using VLSvc::UploadPack;
using vlopsim::Fault;

class UploadPackTest : public testing::Test,
                       private uploadtest::OwnDataFolder,
                       private OwnLog,
                       private pushtest::FreshLog {
protected:
    UploadPackTest() { svc::testing::advance(0s); }

    // Runs one upload of the mailing outside the scheduler and waits until it has ended.
    void uploadOne(const std::string& id, bool stopFirst = false)
    {
        auto pack = std::make_shared<UploadPack>(
            world_.uploader, id,
            world_.push.proxies.getProxy(Ipc::HostPort(world_.dbAddress(), false, "45678"), "ann", false));
        std::weak_ptr<UploadPack> alive = pack;
        pack->start();
        if (stopFirst)
            world_.uploader.requestStop();
        pack.reset();
        ASSERT_TRUE(waitUntil([&] { return alive.expired(); }, 20s));
    }
    bool holdsUploadLock(const vldemo::StoredMailing& stored)
    {
        return stored.users.findUploadInf() != stored.users.end();
    }

    UploadWorld world_;
};

// The scheduler finds a 3-page mailing, the container the operator receives holds its 3
// pages, metadata and index (the simulator's reader checks every CRC), and the mailing
// ends uploaded, its lock released and its temporary file gone.
TEST_F(UploadPackTest, AThreePageMailingIsUploadedAndMarkedUploaded)
{
    const std::string id = world_.seed(3);
    world_.uploader.checkDB(world_.dbAddress(), "ann");
    ASSERT_TRUE(world_.waitStatus(id, UploadPack::UPLOADED)) << logText();

    const vldemo::StoredMailing stored = world_.read(id);
    EXPECT_EQ(stored.folder, "upload");
    EXPECT_EQ(stored.statusText, "Uploaded from " + Platform::inst().fullHostName());
    EXPECT_FALSE(holdsUploadLock(stored));
    ASSERT_EQ(world_.push.sim.op().sessions().size(), 1u);
    const vlopsim::UploadSession session = world_.push.sim.op().sessions().front();
    EXPECT_TRUE(session.confirmed);
    EXPECT_EQ(session.containerError, "");
    EXPECT_EQ(session.mailingId, id);
    ASSERT_EQ(session.files.size(), 1u);
    const std::string name = session.files.begin()->first;
    EXPECT_EQ(name.rfind(UploadPack::tempFilePrefix(id) + "_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".vlm");
    // The container the operator keeps holds every page as the database stored it.
    const boost::filesystem::path kept = world_.store.path() / session.id / name;
    std::ifstream keptIn(kept.string(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(keptIn), {}};
    for (std::size_t i = 0; i < 3; ++i) {
        const SharedMemBuffer page = vldemo::demoPage(i, uploadtest::kPageSize);
        EXPECT_NE(bytes.find(std::string(reinterpret_cast<const char*>(page.data()), page.size())), std::string::npos)
            << "page " << i + 1;
    }
    ASSERT_TRUE(waitUntil([&] { return world_.uploader.currentUploads() == 0; }));
    EXPECT_EQ(UploadWorld::tmpFiles(id), 0u);
    EXPECT_EQ(count(logText(), "Finished uploads in \"ann\""), 1u);
    EXPECT_EQ(world_.statusChecks.load(), 1);
    EXPECT_EQ(count(logText(), "Found 1 packs"), 0u) << "trace lines stay out of a quiet log";
}

// The ends a mailing upload can take before the session, each with the status the
// mailing keeps: nothing is lost, a mailing that stopped waiting keeps what its user
// left, and every upload lock taken is released.
TEST_F(UploadPackTest, EndsBeforeTheSessionLeaveTheMailingAsTheTableSays)
{
    struct Case {
        const char* name;
        std::string owner;
        std::string moveTo;  // folder the user moved the mailing to, "" none
        bool tmpBlocked;
        bool stopFirst;
        long status;
        std::string folder;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"moved to drafts after the listing", uploadtest::kOwner, "draft", false, false, -3, "draft", ""},
        {"owner is a parent id", "o=sales/a=acme", "", false, false, -2, "upload", UploadPack::INVALID_USER_TEXT},
        {"owner is the invalid id", "/", "", false, false, -2, "upload", UploadPack::INVALID_USER_TEXT},
        {"temporary folder unwritable", uploadtest::kOwner, "", true, false, -2, "upload", UploadPack::TEMP_FILE_TEXT},
        {"stop during the copy", uploadtest::kOwner, "", false, true, -2, "upload", UploadPack::STOPPING_TEXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = world_.seed(2, c.owner);
        if (!c.moveTo.empty()) {
            auto exchange = std::make_shared<testdb::DBExchange>();
            Ipc::PackInfo move(id, Ipc::PackInfoPartial::LONG_INVALID, c.moveTo, Ipc::PackInfoPartial::STR_INVALID,
                               Ipc::PackInfoPartial::TIME_INVALID);
            ASSERT_EQ(exchange->run(*world_.proxy("ann"), std::make_shared<Ipc::DB::UpdatePackInfo>(exchange, move)),
                      "");
        }
        if (c.tmpBlocked) {
            boost::filesystem::remove_all(UploadWorld::tmpFolder());
            std::ofstream(UploadWorld::tmpFolder().string()) << "a file where the folder belongs";
        }
        uploadOne(id, c.stopFirst);
        ASSERT_TRUE(waitUntil([&] { return !holdsUploadLock(world_.read(id)); }));
        const vldemo::StoredMailing stored = world_.read(id);
        EXPECT_EQ(stored.status, c.status);
        EXPECT_EQ(stored.folder, c.folder);
        EXPECT_EQ(stored.statusText, c.text);
        if (c.tmpBlocked)
            boost::filesystem::remove(UploadWorld::tmpFolder());
        EXPECT_EQ(UploadWorld::tmpFiles(id), 0u);
    }
    EXPECT_TRUE(world_.push.sim.op().sessions().empty());
}

// Progress: 0 % writes nothing, each new percent one status update "<n>% uploaded", a
// repeated percent nothing; a stop makes the transfer end.
TEST_F(UploadPackTest, EachNewPercentWritesOneStatusUpdate)
{
    const std::string id = world_.seed(1);
    auto pack = std::make_shared<UploadPack>(
        world_.uploader, id,
        world_.push.proxies.getProxy(Ipc::HostPort(world_.dbAddress(), false, "45678"), "ann", false));
    const std::string updated = ". UpdateInfo S:";
    const std::size_t before = count(world_.server.log(), updated);
    struct Report {
        std::uint64_t sent;
        const char* text;
    };
    const std::vector<Report> reports = {{0, ""}, {5, ""}, {10, "1% uploaded"}, {19, "1% uploaded"},
                                         {20, "2% uploaded"}, {20, "2% uploaded"}, {1000, "100% uploaded"}};
    for (const Report& r : reports) {
        SCOPED_TRACE(r.sent);
        EXPECT_TRUE(pack->onProgress(r.sent, 1000));
        EXPECT_TRUE(waitUntil([&] { return world_.read(id).statusText == r.text; }, 5s));
    }
    EXPECT_TRUE(waitUntil([&] { return count(world_.server.log(), updated) >= before + 3; }, 5s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count(world_.server.log(), updated), before + 3) << world_.server.log();
    world_.uploader.requestStop();
    EXPECT_FALSE(pack->onProgress(500, 1000));
}

// A mailing whose file the operator confirmed before the service was cut off is finished
// with "end_session" for that session, never sent in a new one: while neither site
// answers it waits (status -2, the record of the session kept), once one does it ends
// uploaded. An error answer (the session was ended already) settles it too.
TEST_F(UploadPackTest, AMailingConfirmedBeforeACrashIsFinishedAndNeverSentAgain)
{
    const std::string id = world_.seed(3);
    Ipc::PackInfo mark(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
    mark.uploadSession = VLSvc::UploadMark{VLSvc::UploadMark::State::Confirmed, false, "s-before"}.text();
    auto exchange = std::make_shared<testdb::DBExchange>();
    ASSERT_EQ(exchange->run(*world_.proxy("ann"), std::make_shared<Ipc::DB::UpdatePackInfo>(exchange, mark)), "");

    world_.push.sim.setSiteDown(0, true);
    world_.push.sim.setSiteDown(1, true);
    uploadOne(id);
    EXPECT_EQ(world_.read(id).status, UploadPack::RETRY_LATER);
    EXPECT_EQ(world_.read(id).statusText, VLSvc::UploadSess::FAILED_TEXT);

    world_.push.sim.setSiteDown(0, false);
    world_.push.sim.setSiteDown(1, false);
    uploadOne(id);
    const vldemo::StoredMailing stored = world_.read(id);
    EXPECT_EQ(stored.status, UploadPack::UPLOADED);
    EXPECT_EQ(stored.statusText, "Uploaded from " + Platform::inst().fullHostName());
    EXPECT_FALSE(holdsUploadLock(stored));
    EXPECT_TRUE(world_.push.sim.op().sessions().empty());
    const auto endCalls = [&] {
        std::size_t n = 0;
        for (const auto& entry : world_.push.sim.journal()) {
            EXPECT_NE(entry.rpcMethod, "get_session");
            if (entry.rpcMethod == "end_session") {
                ++n;
                EXPECT_EQ(entry.params.as_object().at("id"), "s-before");
                EXPECT_FALSE(entry.params.as_object().contains("discard"));
            }
        }
        return n;
    };
    EXPECT_EQ(endCalls(), 1u);
    // Settled: a later attempt finds nothing to do.
    uploadOne(id);
    EXPECT_EQ(endCalls(), 1u);
}

// A slow transfer still renews its upload lock every minute (the lock alone, the status
// text stays), so that the database server can tell it from one whose service is gone.
TEST_F(UploadPackTest, AStalledTransferRenewsItsLockEveryMinute)
{
    const std::string id = world_.seed(1);
    auto pack = std::make_shared<UploadPack>(
        world_.uploader, id,
        world_.push.proxies.getProxy(Ipc::HostPort(world_.dbAddress(), false, "45678"), "ann", false));
    const std::string updated = ". UpdateInfo S:";
    EXPECT_TRUE(pack->onProgress(10, 1000));
    ASSERT_TRUE(waitUntil([&] { return world_.read(id).statusText == "1% uploaded"; }, 5s));
    const std::size_t before = count(world_.server.log(), updated);
    EXPECT_TRUE(pack->onProgress(11, 1000));
    svc::testing::advance(UploadPack::LOCK_RENEW_INTERVAL - 1s);
    EXPECT_TRUE(pack->onProgress(12, 1000));
    svc::testing::advance(1s);
    EXPECT_TRUE(pack->onProgress(12, 1000));
    EXPECT_TRUE(pack->onProgress(12, 1000));
    EXPECT_TRUE(waitUntil([&] { return count(world_.server.log(), updated) >= before + 1; }, 5s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count(world_.server.log(), updated), before + 1) << world_.server.log();
    EXPECT_EQ(world_.read(id).statusText, "1% uploaded");
    EXPECT_EQ(world_.read(id).status, UploadPack::WAITING);
}

// The database server takes over an upload lock of another host that was not renewed
// within its bound (here none): the mailing of a service that is gone is uploaded, once,
// and the server says whose lock it took.
class StaleLockTest : public testing::Test,
                      private uploadtest::OwnDataFolder,
                      private OwnLog,
                      private pushtest::FreshLog {
protected:
    UploadWorld world_{R"(, "UploadLockTakeoverSecs": 0)"};
};

TEST_F(StaleLockTest, TheLockOfAGoneHostIsTakenOverAndTheMailingUploadedOnce)
{
    const std::string id = world_.seed(2);
    const Ipc::PackInfo lock(id, Ipc::UseInfos{Ipc::UseInfo(Ipc::UseInfo::UPLOAD_LOCK, "gone-host")},
                             Ipc::PackInfoPartial::LONG_INVALID, Ipc::PackInfoPartial::STR_INVALID,
                             Ipc::PackInfoPartial::STR_INVALID);
    auto exchange = std::make_shared<testdb::DBExchange>();
    ASSERT_EQ(exchange->run(*world_.proxy("ann"), std::make_shared<Ipc::DB::UpdatePackInfo>(exchange, lock)), "");
    ASSERT_EQ(world_.read(id).users.size(), 1u);

    world_.uploader.checkDB(world_.dbAddress(), "ann");
    ASSERT_TRUE(world_.waitStatus(id, UploadPack::UPLOADED)) << logText();
    EXPECT_TRUE(world_.read(id).users.empty());
    EXPECT_EQ(world_.push.sim.op().sessions().size(), 1u);
    EXPECT_EQ(count(world_.server.log(), "upload lock of host \"gone-host\" not renewed for "), 1u)
        << world_.server.log();
}

} // namespace
