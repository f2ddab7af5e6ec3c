#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/PartCmds.h"

#include "shared/ipc/PingPong.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace Ipc;

struct NoVisits : CmdProcessorVLSvcI {
    void dispatch(std::shared_ptr<CmdI>) override {}
};

// Each visit records the tag its own slot stands for, so a command whose accept lands in
// another slot shows up as a mismatch.
struct Recorder : NoVisits {
    int seen = -1;
    void visit(GetAppCfg&) override { seen = 3; }
    void visit(GetRegCfg&) override { seen = 4; }
    void visit(GetInetCfg&) override { seen = 5; }
    void visit(GetPresetsCfg&) override { seen = 6; }
    void visit(GetProfilesCfg&) override { seen = 7; }
    void visit(GetPOCfg&) override { seen = 8; }
    void visit(GetDepsCfg&) override { seen = 9; }
    void visit(SetAppCfg&) override { seen = 10; }
    void visit(SetRegCfg&) override { seen = 11; }
    void visit(SetInetCfg&) override { seen = 12; }
    void visit(SetPresetsCfg&) override { seen = 13; }
    void visit(SetProfilesCfg&) override { seen = 14; }
    void visit(SetPOCfg&) override { seen = 15; }
    void visit(SetDepsCfg&) override { seen = 16; }
    void visit(RemoveCfgNode&) override { seen = 17; }
    void visit(CfgIdsForUser&) override { seen = 18; }
    void visit(CfgIdsTree&) override { seen = 19; }
    void visit(UpdateCfg&) override { seen = 22; }
    void visit(GetSvcCfg&) override { seen = 26; }
    void visit(SetSvcCfg&) override { seen = 27; }
    void visit(OpsDeskIdsList&) override { seen = 29; }
    void visit(ControlSrvChanger&) override { seen = 30; }
    void visit(CreateCfgNode&) override { seen = 33; }
};

struct Foreign : CmdProcessorI {
    void dispatch(std::shared_ptr<CmdI>) override {}
};

using Make = std::function<std::shared_ptr<CmdI>(std::shared_ptr<CmdProcessorI>)>;

template <class C>
Make maker()
{
    return [](std::shared_ptr<CmdProcessorI> p) { return std::make_shared<C>(std::move(p)); };
}

std::vector<Make> allCommands()
{
    return {maker<GetAppCfg>(),      maker<GetRegCfg>(),   maker<GetInetCfg>(),   maker<GetPresetsCfg>(),
            maker<GetProfilesCfg>(), maker<GetPOCfg>(),    maker<GetDepsCfg>(),   maker<SetAppCfg>(),
            maker<SetRegCfg>(),      maker<SetInetCfg>(),  maker<SetPresetsCfg>(), maker<SetProfilesCfg>(),
            maker<SetPOCfg>(),       maker<SetDepsCfg>(),  maker<RemoveCfgNode>(), maker<CfgIdsForUser>(),
            maker<CfgIdsTree>(),     maker<UpdateCfg>(),   maker<GetSvcCfg>(),    maker<SetSvcCfg>(),
            maker<OpsDeskIdsList>(), maker<ControlSrvChanger>(), maker<CreateCfgNode>()};
}

TEST(ServiceDispatch, EveryCommandReachesTheVisitOfItsOwnTag)
{
    auto recorder = std::make_shared<Recorder>();
    for (const Make& make : allCommands()) {
        auto cmd = make(recorder);
        recorder->seen = -1;
        cmd->accept(*cmd->processor());
        EXPECT_EQ(recorder->seen, cmd->tag()) << cmd->name();
    }
}

TEST(ServiceDispatch, UnhandledCommandAndForeignProcessorThrowTheSupportText)
{
    auto none = std::make_shared<NoVisits>();
    auto foreign = std::make_shared<Foreign>();
    for (const Make& make : allCommands()) {
        for (std::shared_ptr<CmdProcessorI> processor : {std::shared_ptr<CmdProcessorI>(none), std::shared_ptr<CmdProcessorI>(foreign)}) {
            auto cmd = make(processor);
            try {
                cmd->accept(*processor);
                ADD_FAILURE() << cmd->name() << " was accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Unexpected and unspecified Error!!! Please contact custom support");
            }
        }
    }
}

TEST(ServiceDispatch, PingPongVisitDoesNothing)
{
    NoVisits none;
    auto ping = std::make_shared<PingPong>();
    EXPECT_NO_THROW(none.visit(*ping));
}

} // namespace
