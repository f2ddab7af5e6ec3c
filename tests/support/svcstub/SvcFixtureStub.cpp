/*
 * Plays the service from one JSON fixture instead of answers scripted by tag. A request must pass
 * the tag filter; handle then uses up a pending drop for its tag, or tries the typed configuration
 * reads in turn, and after them the registration and id list commands. A test can also start a
 * discovery responder, which runs on a pool of one thread and by default gives out this stub's
 * address.
 */
#include "tests/support/svcstub/SvcFixtureStub.h"

#include "tests/support/svcstub/ScriptedSvc.h"

#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/MailingCmds.h"
#include "servicelib/commands/PartCmds.h"
#include "servicelib/commands/RegistrationCmds.h"

namespace vltest {
namespace {

// The configuration commands only; any other tag closes the connection, as a service
// that does not serve it would.
std::shared_ptr<Ipc::CmdI> makeSvcCmd(std::uint8_t tag, std::shared_ptr<Ipc::CmdProcessorI> p)
{
    // Relies on the numeric order of the tags: all up to CfgIdsForUser go on to the full factory,
    // and above it only the two named here.
    if (tag > Ipc::CfgIdsForUser::TAG && tag != Ipc::ProcessPack::TAG && tag != Ipc::SvcRegistered::TAG)
        return nullptr;
    return ScriptedSvc::makeSvcCmd(tag, std::move(p));
}

// Answers a read of one configuration part. False means the command is of another type and was not
// touched, so the caller can try the next. The cast needs both template arguments to match the
// command's own.
template <class PartT, unsigned char Tag>
bool answerGetPart(Ipc::CmdI& cmd, const json::Object& nodes)
{
    auto* get = dynamic_cast<Ipc::GetPartTmpl<PartT, Tag>*>(&cmd);
    if (!get)
        return false;
    // Only the first id is used, even if the request names several.
    const std::string wanted = get->ids().empty() ? std::string() : get->ids().front().str();
    std::vector<Cfg::Id> found;
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        const std::string id = it.key();
        // The added slash keeps the match to whole path steps: with partialId, "a/b" finds "a/b"
        // and "a/b/c" but not "a/bc".
        if (id == wanted || (get->partialId() && id.starts_with(wanted + "/")))
            found.emplace_back(id, false);
    }
    json::Object part;
    // The part is sent only for a single match. With none or several the client gets the ids found
    // and an empty part.
    if (found.size() == 1) {
        const json::Value node = nodes[found.front().str()];
        const json::Value stored = node.isObject() ? node.asObject()[PartT::PART_NAME] : json::Value();
        if (stored.isObject())
            part = stored.asObject();
    }
    get->setResp(std::move(found), std::move(part));
    return true;
}

} // namespace

SvcFixtureStub::SvcFixtureStub(const std::string& fixture)
    : fixture_(json::strToObject(fixture)),
      stub_(makeSvcCmd, [this](Ipc::CmdI& cmd) { return handle(cmd); })
{
}

SvcFixtureStub::~SvcFixtureStub()
{
    if (responder_)
        responder_->close();
    // The pool goes before the responder, because the callbacks run on it use responder_.
    discoveryPool_.reset();
    responder_.reset();
}

void SvcFixtureStub::answerDiscovery(const Ipc::DiscoveryOptions& options, const json::Object& answer)
{
    discoveryPool_ = std::make_unique<ThreadPool>(1);
    responder_ = std::make_unique<Ipc::DiscoveryBase>(discoveryPool_->ioContext, true, options);
    json::Object reply = answer;
    // Only an empty answer is replaced by the default; any other is sent as given, so a test can
    // point clients at another host or port.
    if (reply.empty()) {
        reply[Ipc::DiscoveryBase::SVC_HOST_FLD_NAME] = "127.0.0.1";
        reply[Ipc::DiscoveryBase::SVC_PORT_FLD_NAME] = static_cast<int>(port());
    }
    listenForDiscovery(reply);
}

void SvcFixtureStub::listenForDiscovery(json::Object answer)
{
    // One receive covers one message, so the callback arms the next, whether or not this one was a
    // request. Without that the responder would fall silent after the first message.
    responder_->recv([this, answer](const json::Object& msg) {
        if (Ipc::DiscoveryBase::isReq(msg)) {
            ++discoveryRequests_;
            responder_->send(answer);
        }
        listenForDiscovery(answer);
    });
}

void SvcFixtureStub::dropNext(std::uint8_t tag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    drops_.insert(tag);
}

ScriptedStub::Action SvcFixtureStub::handle(Ipc::CmdI& cmd)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto drop = drops_.find(cmd.tag());
        if (drop != drops_.end()) {
            // Used up by this request, so a client that tries again can get its answer.
            drops_.erase(drop);
            return ScriptedStub::Action::Drop;
        }
    }
    const json::Value nodesValue = fixture_["nodes"];
    const json::Object nodes = nodesValue.isObject() ? nodesValue.asObject() : json::Object();
    // The chain stops at the first type that fits. The numbers must equal the tags in the command
    // types the factory makes; otherwise the cast fails and the read is answered with nothing
    // filled in.
    if (answerGetPart<Cfg::App, 3>(cmd, nodes) || answerGetPart<Cfg::Reg, 4>(cmd, nodes) ||
        answerGetPart<Cfg::Inet, 5>(cmd, nodes) || answerGetPart<Cfg::Presets, 6>(cmd, nodes) ||
        answerGetPart<Cfg::Profiles, 7>(cmd, nodes) || answerGetPart<Cfg::PO, 8>(cmd, nodes) ||
        answerGetPart<Cfg::Departments, 9>(cmd, nodes))
        return ScriptedStub::Action::Answer;
    if (auto* registered = dynamic_cast<Ipc::SvcRegistered*>(&cmd))
        registered->setResp(fixture_["svc_registered"].asBoolSafe());
    if (auto* ids = dynamic_cast<Ipc::CfgIdsForUser*>(&cmd)) {
        const json::Value users = fixture_["users"];
        // Without a users object, or when the user's entry is not an array, no id is added.
        const json::Value list = users.isObject() ? users.asObject()[ids->inclUser()] : json::Value();
        if (list.isArray()) {
            for (const json::Value& entry : list.asArray()) {
                const json::Object& e = entry.asObject();
                ids->addToResp({Cfg::Id(e["id"]), e["descr"].asStringSafe(), e["disabled"].asBoolSafe(),
                                e["ou_env_var"].asStringSafe()});
            }
        }
    }
    // A command that matched nothing above is still answered, with its response as it was made.
    return ScriptedStub::Action::Answer;
}

} // namespace vltest
