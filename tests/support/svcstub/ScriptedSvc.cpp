/*
 * Answers service commands from tables that the test fills by tag. On a server worker, handle
 * looks up the tag's answer, waits out its delay, then drops the connection, streams progress or
 * fills in the response. One mutex guards both tables, which the test writes while workers read,
 * and it is not held during a delay, so a slow answer does not hold up the others. Response
 * objects are deep copied on the way in, and lasting scripts again on the way out, so that threads
 * share no JSON nodes.
 */
#include "tests/support/svcstub/ScriptedSvc.h"

#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/MailingCmds.h"
#include "servicelib/commands/PartCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "servicelib/commands/SendLogs.h"
#include "servicelib/commands/ServiceCmds.h"
#include "shared/ipc/JsonCmdBase.h"

#include <thread>

namespace vltest {
namespace {

// Gives each case of the switch the same return type; Cmd must be constructible from a processor
// pointer.
template <class Cmd>
std::shared_ptr<Ipc::CmdI> make(std::shared_ptr<Ipc::CmdProcessorI> processor)
{
    return std::make_shared<Cmd>(std::move(processor));
}

} // namespace

std::shared_ptr<Ipc::CmdI> ScriptedSvc::makeSvcCmd(std::uint8_t tag, std::shared_ptr<Ipc::CmdProcessorI> p)
{
    // The tags are case labels, so two commands with the same tag would not compile. A new command
    // needs a case here, or its tag is treated as not served.
    switch (tag) {
    case Ipc::GetAppCfg::TAG: return make<Ipc::GetAppCfg>(std::move(p));
    case Ipc::GetRegCfg::TAG: return make<Ipc::GetRegCfg>(std::move(p));
    case Ipc::GetInetCfg::TAG: return make<Ipc::GetInetCfg>(std::move(p));
    case Ipc::GetPresetsCfg::TAG: return make<Ipc::GetPresetsCfg>(std::move(p));
    case Ipc::GetProfilesCfg::TAG: return make<Ipc::GetProfilesCfg>(std::move(p));
    case Ipc::GetPOCfg::TAG: return make<Ipc::GetPOCfg>(std::move(p));
    case Ipc::GetDepsCfg::TAG: return make<Ipc::GetDepsCfg>(std::move(p));
    case Ipc::SetAppCfg::TAG: return make<Ipc::SetAppCfg>(std::move(p));
    case Ipc::SetRegCfg::TAG: return make<Ipc::SetRegCfg>(std::move(p));
    case Ipc::SetInetCfg::TAG: return make<Ipc::SetInetCfg>(std::move(p));
    case Ipc::SetPresetsCfg::TAG: return make<Ipc::SetPresetsCfg>(std::move(p));
    case Ipc::SetProfilesCfg::TAG: return make<Ipc::SetProfilesCfg>(std::move(p));
    case Ipc::SetPOCfg::TAG: return make<Ipc::SetPOCfg>(std::move(p));
    case Ipc::SetDepsCfg::TAG: return make<Ipc::SetDepsCfg>(std::move(p));
    case Ipc::RemoveCfgNode::TAG: return make<Ipc::RemoveCfgNode>(std::move(p));
    case Ipc::CfgIdsForUser::TAG: return make<Ipc::CfgIdsForUser>(std::move(p));
    case Ipc::CfgIdsTree::TAG: return make<Ipc::CfgIdsTree>(std::move(p));
    case Ipc::UploadQueued::TAG: return make<Ipc::UploadQueued>(std::move(p));
    case Ipc::UpdateStatus::TAG: return make<Ipc::UpdateStatus>(std::move(p));
    case Ipc::UpdateCfg::TAG: return make<Ipc::UpdateCfg>(std::move(p));
    case Ipc::Register::TAG: return make<Ipc::Register>(std::move(p));
    case Ipc::PriceEst::TAG: return make<Ipc::PriceEst>(std::move(p));
    case Ipc::ProcessPack::TAG: return make<Ipc::ProcessPack>(std::move(p));
    case Ipc::GetSvcCfg::TAG: return make<Ipc::GetSvcCfg>(std::move(p));
    case Ipc::SetSvcCfg::TAG: return make<Ipc::SetSvcCfg>(std::move(p));
    case Ipc::OpsDeskIdsList::TAG: return make<Ipc::OpsDeskIdsList>(std::move(p));
    case Ipc::ControlSrvChanger::TAG: return make<Ipc::ControlSrvChanger>(std::move(p));
    case Ipc::SmtpTest::TAG: return make<Ipc::SmtpTest>(std::move(p));
    case Ipc::GenRegCode::TAG: return make<Ipc::GenRegCode>(std::move(p));
    case Ipc::CreateCfgNode::TAG: return make<Ipc::CreateCfgNode>(std::move(p));
    case Ipc::SendLogs::TAG: return make<Ipc::SendLogs>(std::move(p));
    case Ipc::AutoDBCleanup::TAG: return make<Ipc::AutoDBCleanup>(std::move(p));
    case Ipc::SvcRegistered::TAG: return make<Ipc::SvcRegistered>(std::move(p));
    default: return nullptr;
    }
}

// stub_ is the last member, so the mutex and the tables exist before its server can call handle,
// and the server is destroyed before them. Keep that order when adding members.
ScriptedSvc::ScriptedSvc() : stub_(makeSvcCmd, [this](Ipc::CmdI& cmd) { return handle(cmd); }) {}

ScriptedSvc::Answer ScriptedSvc::ownNodes(Answer answer)
{
    // Copying the struct alone would copy only a handle to the same nodes. The progress list needs
    // no such step, as its strings are copied by value.
    answer.response = answer.response.deepCopy().asObjectSafe();
    return answer;
}

void ScriptedSvc::script(std::uint8_t tag, Answer answer)
{
    // The copy is made before the lock is taken, so workers looking up answers do not wait for it.
    Answer own = ownNodes(std::move(answer));
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces an earlier script of the tag, while one-time answers for it stay queued.
    scripts_[tag] = std::move(own);
}

void ScriptedSvc::scriptOnce(std::uint8_t tag, Answer answer)
{
    Answer own = ownNodes(std::move(answer));
    std::lock_guard<std::mutex> lock(mutex_);
    // The multimap holds several one-time answers for one tag, so a second call does not replace
    // the first.
    once_.emplace(tag, std::move(own));
}

ScriptedSvc::Answer ScriptedSvc::answerFor(std::uint8_t tag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto once = once_.find(tag); once != once_.end()) {
        // Moved rather than copied: the entry is erased next, which leaves this worker as the only
        // holder of its nodes.
        Answer answer = std::move(once->second);
        once_.erase(once);
        return answer;
    }
    if (const auto scripted = scripts_.find(tag); scripted != scripts_.end()) {
        // Several workers may answer the same script at once: each answers with nodes
        // of its own, copied under the lock.
        return ownNodes(scripted->second);
    }
    return {};
}

ScriptedStub::Action ScriptedSvc::handle(Ipc::CmdI& cmd)
{
    Answer answer = answerFor(cmd.tag());
    if (answer.delay.count() > 0)
        std::this_thread::sleep_for(answer.delay);
    // Checked after the delay, so an answer with both closes the connection late.
    if (answer.drop)
        return ScriptedStub::Action::Drop;
    if (auto* stream = dynamic_cast<Ipc::ProgressCmdVLSvcBase*>(&cmd)) {
        // Queued before the first message leaves: the transport writes them in turn.
        if (answer.progress.empty()) {
            stream->firstProgressMsg(std::string());
        } else {
            // The first message carries only the text of its entry. For {10, "a"}, {50, "b"} the
            // stream sends "a", then 50 with "b", then the end.
            stream->firstProgressMsg(answer.progress.front().second);
            for (std::size_t i = 1; i < answer.progress.size(); ++i)
                stream->sendMoreProgress(answer.progress[i].first, answer.progress[i].second);
        }
        stream->sendNoMoreProgress();
        return ScriptedStub::Action::Answer;
    }
    // An empty response leaves the command's own as it was made. The reference cast throws
    // std::bad_cast for a command that is not JSON, which the stub turns into a dropped
    // connection.
    if (!answer.response.empty())
        dynamic_cast<Ipc::JsonCmdBase&>(cmd).deserializeResp(answer.response);
    return ScriptedStub::Action::Answer;
}

} // namespace vltest
