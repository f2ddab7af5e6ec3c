/*
 * Checks the properties shared by the service commands: the visit that accept leads to, the tag,
 * the name, the request timeout and the error for a processor that does not handle the command. A
 * hand-kept list of factories supplies the commands, and each test builds fresh ones with the
 * processor it needs. The processors differ only in what they override, and accept is called
 * directly, so their dispatch can stay empty.
 */
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/MailingCmds.h"
#include "servicelib/commands/PartCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "servicelib/commands/SendLogs.h"
#include "servicelib/commands/ServiceCmds.h"

#include "shared/ipc/PingPong.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace Ipc;

// Overrides no visit, so each command lands in the inherited one, which throws for the commands
// listed in this test.
struct NoVisits : CmdProcessorVLSvcI {
    void dispatch(std::shared_ptr<CmdI>) override {}
};

// Each visit records the tag its own slot stands for, so a command whose accept lands in
// another slot shows up as a mismatch.
struct Recorder : NoVisits {
    // Tags here run from 3 to 36, so -1 can't be mistaken for one and means that no visit ran.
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
    void visit(UploadQueued&) override { seen = 20; }
    void visit(UpdateStatus&) override { seen = 21; }
    void visit(UpdateCfg&) override { seen = 22; }
    void visit(Register&) override { seen = 23; }
    void visit(PriceEst&) override { seen = 24; }
    void visit(ProcessPack&) override { seen = 25; }
    void visit(GetSvcCfg&) override { seen = 26; }
    void visit(SetSvcCfg&) override { seen = 27; }
    void visit(GuiFwd&) override { seen = 28; }
    void visit(OpsDeskIdsList&) override { seen = 29; }
    void visit(ControlSrvChanger&) override { seen = 30; }
    void visit(SmtpTest&) override { seen = 31; }
    void visit(GenRegCode&) override { seen = 32; }
    void visit(CreateCfgNode&) override { seen = 33; }
    void visit(SendLogs&) override { seen = 34; }
    void visit(AutoDBCleanup&) override { seen = 35; }
    void visit(SvcRegistered&) override { seen = 36; }
};

// Implements only the general processor interface and none of the service visits, so accept must
// fail before it reaches a visit.
struct Foreign : CmdProcessorI {
    void dispatch(std::shared_ptr<CmdI>) override {}
};

using Make = std::function<std::shared_ptr<CmdI>(std::shared_ptr<CmdProcessorI>)>;

// Builds a command through its constructor that takes just a processor. A command type without
// that constructor does not compile here.
template <class C>
Make maker()
{
    return [](std::shared_ptr<CmdProcessorI> p) { return std::make_shared<C>(std::move(p)); };
}

// The list is kept by hand: a new command is covered by the tests below only once it is added
// here, and the expected count of 34 has to change with it.
std::vector<Make> allCommands()
{
    return {maker<GetAppCfg>(),      maker<GetRegCfg>(),   maker<GetInetCfg>(),   maker<GetPresetsCfg>(),
            maker<GetProfilesCfg>(), maker<GetPOCfg>(),    maker<GetDepsCfg>(),   maker<SetAppCfg>(),
            maker<SetRegCfg>(),      maker<SetInetCfg>(),  maker<SetPresetsCfg>(), maker<SetProfilesCfg>(),
            maker<SetPOCfg>(),       maker<SetDepsCfg>(),  maker<RemoveCfgNode>(), maker<CfgIdsForUser>(),
            maker<CfgIdsTree>(),     maker<UpdateCfg>(),   maker<GetSvcCfg>(),    maker<SetSvcCfg>(),
            maker<OpsDeskIdsList>(), maker<ControlSrvChanger>(), maker<CreateCfgNode>(), maker<UploadQueued>(),
            maker<UpdateStatus>(),   maker<Register>(),    maker<PriceEst>(),     maker<ProcessPack>(),
            maker<GuiFwd>(),         maker<SmtpTest>(),    maker<GenRegCode>(),   maker<SendLogs>(),
            maker<AutoDBCleanup>(),  maker<SvcRegistered>()};
}

TEST(ServiceDispatch, EveryCommandReachesTheVisitOfItsOwnTag)
{
    auto recorder = std::make_shared<Recorder>();
    for (const Make& make : allCommands()) {
        auto cmd = make(recorder);
        // Resetting first keeps the value left by the previous command from passing as this
        // command's result.
        recorder->seen = -1;
        // Going through cmd->processor() also checks that the constructor stored the processor it
        // was given.
        cmd->accept(*cmd->processor());
        EXPECT_EQ(recorder->seen, cmd->tag()) << cmd->name();
    }
    // Tags 3 to 36 make 36 - 3 + 1 = 34 commands.
    EXPECT_EQ(allCommands().size(), 34u);
}

// The name opens every transfer error text of a command, and the timeout decides how
// long a client waits for the service's answer.
TEST(ServiceDispatch, EveryCommandHasItsNameAndTimeout)
{
    // Tags 4 to 9 and 11 to 15 have no entry, so their names and timeouts are not compared. The
    // escaped quotes in the "Set" names are part of the name itself.
    const std::map<int, std::pair<std::string, Timeouts::TimeoutId>> expected = {
        {3, {"app", Timeouts::Default}},
        {10, {"\"Set app\"", Timeouts::Default}},
        {16, {"\"Set deps\"", Timeouts::Default}},
        {17, {"Remove Cfg Node", Timeouts::Default}},
        {18, {"Config Ids For User", Timeouts::Default}},
        {19, {"Config Tree", Timeouts::Default}},
        {20, {"Upload Queued", Timeouts::Default}},
        {21, {"Update Status", Timeouts::Web}},
        {22, {"Update Cfg", Timeouts::Web}},
        {23, {"Register", Timeouts::Web}},
        {24, {"Price Estimate", Timeouts::Web}},
        {25, {"Process Pack", Timeouts::Default}},
        {26, {"Get Service Cfg", Timeouts::Default}},
        {27, {"Set Service Cfg", Timeouts::Default}},
        {28, {"GUI Forward", Timeouts::Default}},
        {29, {"OpsDesk Ids List", Timeouts::Web}},
        {30, {"OpsDesk Srv Change", Timeouts::Web}},
        {31, {"SMTP Test", Timeouts::Default}},
        {32, {"Gen Reg Code", Timeouts::Default}},
        {33, {"Create Node", Timeouts::Default}},
        {34, {"Send Logs", Timeouts::File}},
        {35, {"Auto DB Cleanup", Timeouts::Default}},
        {36, {"Svc Registered", Timeouts::Default}},
    };
    std::set<int> tags;
    for (const Make& make : allCommands()) {
        auto cmd = make(std::make_shared<NoVisits>());
        // The timeout is read through JsonCmdBase, not CmdI, hence the cast. A command of another
        // base gives null and ends the test before the pointer is used.
        auto* json = dynamic_cast<JsonCmdBase*>(cmd.get());
        ASSERT_NE(json, nullptr);
        // insert() reports false for a tag already in the set. The tag goes through int() so that
        // the message shows a number and not a character.
        EXPECT_TRUE(tags.insert(cmd->tag()).second) << "tag " << int(cmd->tag()) << " twice";
        const auto it = expected.find(cmd->tag());
        if (it == expected.end())
            continue;
        EXPECT_EQ(cmd->name(), it->second.first) << int(cmd->tag());
        EXPECT_EQ(json->reqTimeoutId(), it->second.second) << cmd->name();
    }
    // With 34 distinct tags, a smallest of 3 and a largest of 36 leave no gap in between.
    EXPECT_EQ(*tags.begin(), 3);
    EXPECT_EQ(*tags.rbegin(), 36);
}

TEST(ServiceDispatch, UnhandledCommandAndForeignProcessorThrowTheSupportText)
{
    // The two processors fail at different points: one is a service processor whose inherited
    // visit throws, the other is no service processor at all. Callers must see the same text
    // either way.
    auto none = std::make_shared<NoVisits>();
    auto foreign = std::make_shared<Foreign>();
    for (const Make& make : allCommands()) {
        // Both elements are converted to the base pointer explicitly because a braced list in a
        // range-for needs elements of one type.
        for (std::shared_ptr<CmdProcessorI> processor : {std::shared_ptr<CmdProcessorI>(none), std::shared_ptr<CmdProcessorI>(foreign)}) {
            auto cmd = make(processor);
            try {
                cmd->accept(*processor);
                // Reached only when accept returns normally. It records the failure without ending
                // the loop, so the remaining commands are still tried.
                ADD_FAILURE() << cmd->name() << " was accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Unexpected and unspecified Error!!! Please contact custom support");
            }
        }
    }
}

// PingPong is the exception to the throwing defaults: a processor that overrides no visit must
// still take it quietly.
TEST(ServiceDispatch, PingPongVisitDoesNothing)
{
    NoVisits none;
    auto ping = std::make_shared<PingPong>();
    // Calling visit on a NoVisits works because that type declares no visit of its own; an
    // override there would hide the inherited overloads, this one included.
    EXPECT_NO_THROW(none.visit(*ping));
}

} // namespace
