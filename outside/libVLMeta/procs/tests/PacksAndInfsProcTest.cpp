// The outstanding-command count and the stop mark of the database procedures.
#include "outside/libVLMeta/procs/PacksAndInfsProc.h"
#include "outside/libVLMeta/procs/tests/ProcsTestSupport.h"

#include "outside/libVLDB/PackCmds.h"
#include "tests/support/svcstub/TestWait.h"

#include <atomic>

namespace procstest {
namespace {

const std::string kFailingFolder = "fail";

class CountingProc : public PacksAndInfsProc {
public:
    using PacksAndInfsProc::PacksAndInfsProc;
    void visit(Ipc::DB::GetPackInfos& cmd) override
    {
        PacksAndInfsProc::visit(cmd);
        ++replies;
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        const bool handled = PacksAndInfsProc::errorInTransit(cmd, text);
        failed = cmd;
        ++failures;
        return handled;
    }
    std::atomic<int> replies{0};
    std::atomic<int> failures{0};
    std::shared_ptr<Ipc::CmdI> failed;
};

std::shared_ptr<Ipc::DB::GetPackInfos> listing(const std::shared_ptr<Ipc::CmdProcessorI>& proc, const std::string& folder)
{
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = proc;
    args.folder = &folder;
    return std::make_shared<Ipc::DB::GetPackInfos>(args);
}

class PacksAndInfs : public ProxiesTestBase {
protected:
    DbStub db{"", [](Ipc::CmdI& cmd) {
                  auto& list = dynamic_cast<Ipc::DB::GetPackInfos&>(cmd);
                  return list.folder() == kFailingFolder ? vltest::ScriptedStub::Action::Drop
                                                         : vltest::ScriptedStub::Action::Answer;
              }};
    std::unique_ptr<Ipc::SvcProxy> proxy = std::make_unique<Ipc::SvcProxy>(
        Ipc::HostPort("127.0.0.1", std::to_string(db.stub().port())), Ipc::Timeouts());
};

TEST_F(PacksAndInfs, RepliesAndFailuresLowerTheCountOnceEachAndNeverBelowZero)
{
    auto proc = std::make_shared<CountingProc>(*proxy);
    proc->sendCmd(listing(proc, "new"));
    proc->sendCmd(listing(proc, "draft"));
    EXPECT_GE(proc->outstanding(), 0);
    ASSERT_TRUE(vltest::eventually([&] { return proc->replies == 2; }));
    EXPECT_EQ(proc->outstanding(), 0);

    proc->sendCmd(listing(proc, kFailingFolder));
    ASSERT_TRUE(vltest::eventually([&] { return proc->failures == 1; }));
    EXPECT_EQ(proc->outstanding(), 0);
    // The same failure offered again (a subclass passing it on twice) counts nothing.
    EXPECT_FALSE(proc->errorInTransit(proc->failed, "again"));
    proc->replyDone();
    EXPECT_EQ(proc->outstanding(), 0);
    // Not a command of ours: nothing to count.
    EXPECT_FALSE(proc->errorInTransit(nullptr, "no command"));
    EXPECT_EQ(proc->outstanding(), 0);
}

TEST_F(PacksAndInfs, AfterTheStopMarkFailuresAreHandledByTheBase)
{
    auto proc = std::make_shared<CountingProc>(*proxy);
    proc->sendCmd(listing(proc, "new"));
    proc->sendCmd(listing(proc, "draft"));
    proc->stop();
    EXPECT_TRUE(proc->stopped());
    proc->sendCmd(listing(proc, kFailingFolder));
    ASSERT_TRUE(vltest::eventually([&] { return proc->failures >= 1 && proc->outstanding() == 0; }));
    EXPECT_TRUE(proc->errorInTransit(proc->failed, "late"));
}

} // namespace
} // namespace procstest
