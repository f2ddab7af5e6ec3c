// ProcessPack through the service's command server: the service in this process (and once
// the program in its console test mode) takes a captured mailing and finishes it, and a
// mail server that holds a failure mail never holds up the answer.
#include "outside/libVLMeta/model/CVLJob.h"
#include "service/core/Svc.h"
#include "service/core/tests/OwnLog.h"
#include "service/core/tests/SvcHarness.h"
#include "service/core/tests/SvcProgram.h"
#include "service/jobs/tests/AutoWorld.h"
#include "service/jobs/tests/PushWorld.h"
#include "servicelib/commands/MailingCmds.h"
#include "tools/vldemo/SvcCall.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using autotest::Captured;
using autotest::PresetFlags;
using autotest::waitUntil;

// Set in the preset flags of the mailings these tests expect to end in the draft folder; the
// mailing stored without it is logged as not set for auto processing.
constexpr std::uint32_t SILENT_EXTRACT = 0x01;

// A mail server on loopback that accepts connections and never says a word until
// released, which then closes them.
class HeldMailServer {
public:
    HeldMailServer()
    {
        // The thread starts in the constructor's body, when the listener, the mutex and the list
        // it uses are all constructed. It takes the mutex after accept4 has returned, so
        // accepted() and release() are not blocked while it waits for a connection.
        acceptor_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    return;
                std::lock_guard lock(mutex_);
                held_.push_back(fd);
            }
        });
    }
    // The order matters: shutdown makes the blocked accept4 fail, which ends the thread's loop,
    // and join would wait forever without it. The listener itself is closed later, as a member,
    // when no thread uses it any more.
    ~HeldMailServer()
    {
        release();
        ::shutdown(listener_.fd(), SHUT_RDWR);
        acceptor_.join();
    }
    std::uint16_t port() const { return listener_.port(); }
    std::size_t accepted()
    {
        std::lock_guard lock(mutex_);
        // Released connections still count, so the number does not fall back: with one connection
        // held it is 1 + 0, and after release() 0 + 1.
        return held_.size() + released_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        for (int fd : held_)
            ::close(fd);
        released_ += held_.size();
        held_.clear();
    }

private:
    testnet::LoopbackListener listener_{8};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> held_;
    std::size_t released_ = 0;
};

// Each test seeds the service's record and stores its mailings first, then starts the service on
// port_, in this process or as a program, and sends ProcessPack over a connection of its own.
class ProcessPackSvcTest : public testing::Test, private OwnLog {
protected:
    ProcessPackSvcTest() { svcFile_ = boost::filesystem::path((dir_.path() / "VLService.json").string()); }

    void startSvc()
    {
        svctest::writeSvcConfig(svcFile_, world_.server.port(), port_);
        run_ = std::make_unique<svctest::RunningSvc>(std::make_unique<VLSvc::Svc>(svctest::testOptions(svcFile_)));
        ASSERT_TRUE(run_->waitServing(port_));
    }
    // Sends ProcessPack on a connection of its own: "" when answered.
    std::string processPack(const std::string& id)
    {
        auto processor = std::make_shared<vldemo::SvcCall>();
        auto cmd = std::make_shared<Ipc::ProcessPack>(processor, world_.address(), "ann", id);
        auto proxy = svctest::svcProxy(port_);
        return processor->run(*proxy, cmd, 20s);
    }
    bool drafted(const std::string& id)
    {
        // Polls the record because an answered ProcessPack does not yet mean a finished mailing.
        // The mailing must already be stored for "ann", as the record is dereferenced unchecked.
        return waitUntil([&] { return world_.record("ann", id)->folder == "draft"; });
    }

    pushtest::FreshLog freshLog_;
    autotest::AutoWorld world_;
    testfs::TempDir dir_;
    boost::filesystem::path svcFile_;
    const std::uint16_t port_ = testnet::freeTcpPort();
    // Declared last so that it is destroyed first: the service goes before the folder with its
    // settings file and the world it works against. It stays empty when the service runs as a
    // separate program.
    std::unique_ptr<svctest::RunningSvc> run_;
};

TEST_F(ProcessPackSvcTest, AMailingSentByProcessPackIsFinishedAndAHeldFailureMailDelaysNoAnswer)
{
    HeldMailServer mailServer;
    world_.seedSvcRecord("127.0.0.1:" + std::to_string(mailServer.port()));
    const std::string manual = world_.store("ann", Captured{1, 1, PresetFlags{}});
    const std::string automatic = world_.store("ann", Captured{2, 1, PresetFlags{0, SILENT_EXTRACT, {}, {}}});
    startSvc();

    // Not set for automatic processing: its failure mail waits on the held server.
    EXPECT_EQ(processPack(manual), "");
    // Makes sure the failure mail is really stuck on the server before the second command is
    // timed; otherwise the time measured below could be that of an idle service.
    ASSERT_TRUE(waitUntil([&] { return mailServer.accepted() == 1; }));
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(processPack(automatic), "");
    // The mail connection is let go only after this check, so an answer that waited for the mail
    // could not arrive within the second.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);

    mailServer.release();
    ASSERT_TRUE(drafted(automatic));
    const auto job = world_.mailing("ann", automatic);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->getLetterCount(), 2u);
    EXPECT_EQ(world_.record("ann", manual)->folder, "new");
    EXPECT_EQ(autotest::AutoWorld::logged(manual + " is not set for auto processing"), 1u);
}

TEST_F(ProcessPackSvcTest, TheServiceProgramTakesAProcessPackFromAnotherProcess)
{
    world_.seedSvcRecord();
    const std::string id = world_.store("ann", Captured{2, 1, PresetFlags{0, SILENT_EXTRACT, {}, {}}});
    // The fixture's startSvc() is not used here: the service is a child process, started after the
    // record and the mailing are in place, and the command reaches it over TCP.
    svctest::SvcProgram service(VL_SERVICE_PROGRAM, world_.server.port(), port_);
    ASSERT_TRUE(waitUntil([&] { return service.accepts(); }, 30s)) << service.child().err();
    EXPECT_EQ(processPack(id), "");

    EXPECT_TRUE(drafted(id));
    EXPECT_EQ(service.stop(), 0) << service.child().err();
}

} // namespace
