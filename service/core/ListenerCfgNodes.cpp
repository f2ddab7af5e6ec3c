// The command server's visits of the configuration node commands (remove, create, the
// ids offered to a user, the whole tree) and of the change push's control command.
#include "outside/libVLDB/CfgCmds.h"
#include "service/core/Config.h"
#include "service/core/ListenerCfgProcs.h"
#include "service/core/SetPartKey.h"
#include "service/core/Svc.h"
#include "service/jobs/SrvCfgChanger.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/commands/CfgCmds.h"
#include "shared/foundation/JsonStream.h"
#include "shared/inet/Redact.h"
#include "shared/ipc/IpcLog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

namespace Ipc {

namespace {

// As the value of a stored part, null means that the part is removed; the set commands follow the
// same convention.
json::Value nullValue()
{
    return json::Value(json_null());
}

// Node commands name a node whose keys a set command could name too.
void checkNodeId(const Cfg::Id& id, const char* command)
{
    // The id is tested through the key of the node's App part, the same test a set command's key
    // must pass. The callers run it first, so a refused id throws before anything is queued or
    // sent.
    if (!VLSvc::isSetPartKeyFor(CfgPartKey(Cfg::App::PART_NAME, id), Cfg::App::PART_NAME))
        throw std::runtime_error(std::string("Refused configuration id \"") +
                                 Inet::redact::escapedPrefix(id.str(), 80) + "\" for " + command);
}

// The prefix of every stored App key: one per node.
std::string allNodesPrefix()
{
    // The delimiter belongs to the prefix: without it, keys of another part whose name merely
    // begins with App's name would match too.
    return Cfg::App::PART_NAME + Cfg::Id::CFG_ID_DELIM;
}

bool sameUpperCase(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has,
    // and would run past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::toupper is undefined for a negative char, which bytes
               // above 127 can be.
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Hashes the id's text, so ids that compare equal must also have equal text, or the set would keep
// duplicates.
struct IdHash {
    std::size_t operator()(const Cfg::Id& id) const noexcept { return std::hash<std::string>()(id.str()); }
};

// Writes null into the node's seven parts and answers after the seventh outcome.
class RemoveCfgNodeProc : public Listener::DbCmdProcBase {
public:
    RemoveCfgNodeProc(Listener& listener, RemoveCfgNode& cmd) : DbCmdProcBase(listener, cmd.shared_from_this())
    {
        const std::array<const std::string*, 7> parts = {&Cfg::App::PART_NAME,      &Cfg::Reg::PART_NAME,
                                                          &Cfg::Inet::PART_NAME,     &Cfg::Presets::PART_NAME,
                                                          &Cfg::Profiles::PART_NAME, &Cfg::PO::PART_NAME,
                                                          &Cfg::Departments::PART_NAME};
        // The keys are complete before the first write goes out, so countOne() compares with the
        // full number even when a write fails at once inside start().
        for (const std::string* part : parts)
            keys_.push_back(CfgPartKey(*part, cmd.cfgId()).str());
    }

    // Kept apart from the constructor because shared_from_this() works only once a shared_ptr owns
    // the procedure.
    void start()
    {
        auto self = shared_from_this();
        for (const std::string& key : keys_)
            send(std::make_shared<DB::SetCfgPart>(self, key, nullValue()));
    }

    // A failed write counts as an outcome like a successful one. The base closes the client's
    // connection at the first failure only; later ones are just logged and counted.
    bool errorInTransit(std::shared_ptr<CmdI> dbCmd, const std::string& text) override
    {
        DbCmdProcBase::errorInTransit(std::move(dbCmd), text);
        detail::logLine(LogPriority::Error, "Error removing cfg node from database. ", text);
        countOne();
        return false;
    }

    using DbCmdProcBase::visit;
    void visit(DB::SetCfgPart&) override { countOne(); }

private:
    // Needs no lock, as the outcomes of one procedure arrive one at a time. With six writes stored
    // and one failed, the seventh call finds 7 == 7 and answers.
    void countOne()
    {
        if (++replies_ == keys_.size())
            answer();
    }

    std::vector<std::string> keys_;
    std::size_t replies_ = 0;
};

// Stores the new node's App part, a single write, so its one outcome leads straight to answer().
// The visit sends that write itself, hence the public send.
class CreateCfgNodeProc : public Listener::DbCmdProcBase {
public:
    using DbCmdProcBase::DbCmdProcBase;
    using DbCmdProcBase::send;

    bool errorInTransit(std::shared_ptr<CmdI> dbCmd, const std::string& text) override
    {
        DbCmdProcBase::errorInTransit(std::move(dbCmd), text);
        detail::logLine(LogPriority::Error, "Error creating cfg node in the database. ", text);
        answer();
        return false;
    }

    using DbCmdProcBase::visit;
    void visit(DB::SetCfgPart&) override { answer(); }
};

// Lists the stored nodes, keeps those offered to the user and reads their App parts.
class CfgIdsDtaProc : public Listener::DbCmdProcBase {
public:
    CfgIdsDtaProc(Listener& listener, CfgIdsForUser& cmd)
        : DbCmdProcBase(listener, cmd.shared_from_this()), cmd_(cmd)
    {
    }

    void start() { send(std::make_shared<DB::CfgIds>(shared_from_this(), allNodesPrefix())); }

    using DbCmdProcBase::visit;
    void visit(DB::CfgIds& reply) override
    {
        const std::string& user = cmd_.inclUser();
        // Being a set, found_ takes a repeated id once, so the number of requests below equals its
        // size. With an empty user only parent ids pass.
        for (const std::string& key : reply.resp()) {
            Cfg::Id id = CfgPartKey(key).cfgId();
            // The global root is never offered; user nodes only to that user.
            if (!id.str().empty() && (id.isParentId() || (!user.empty() && sameUpperCase(user, id.userName()))))
                found_.insert(std::move(id));
        }
        // With no node to read, no reply would ever come to trigger the answer, so it is given
        // here.
        if (found_.empty()) {
            answer();
            return;
        }
        // Set in full before the first request: with three nodes found, the third readable part
        // brings it to 0 and answers.
        outstanding_ = found_.size();
        auto self = shared_from_this();
        for (const Cfg::Id& id : found_)
            send(std::make_shared<DB::GetCfgPart>(self, CfgPartKey(Cfg::App::PART_NAME, id).str()));
    }

    void visit(DB::GetCfgPart& reply) override
    {
        try {
            cmd_.addToResp(entry(CfgPartKey(reply.key()).cfgId(), reply.resp()));
        } catch (const std::exception& e) {
            // A stored part that cannot be read fails the command as the database would.
            errorInTransit(nullptr, e.what());
            // Leaves without counting down, so outstanding_ can no longer reach 0 and no answer
            // follows the failure. A failed database request has the same effect.
            return;
        }
        if (--outstanding_ == 0)
            answer();
    }

private:
    // With a user given, only that user's kind of node is enabled, and parents are listed
    // disabled. Without one, nodes above account level are disabled; below that an explicit NO_REG
    // decides, and an inherited one disables the node only if it is the parent of another found
    // node. This relies on found_ being complete before the first part is requested.
    CfgIdsForUser::IdData entry(const Cfg::Id& id, const json::Value& stored) const
    {
        const Cfg::App app(VLSvc::storedPartValue(stored), false);
        const auto& noReg = app.field<Cfg::AppFieldIdxs::NO_REG>().value;
        const auto& ouEnvVar = app.field<Cfg::AppFieldIdxs::OU_ENV_VAR>().value;
        bool disabled = false;
        if (!cmd_.inclUser().empty())
            disabled = !id.isForUser();
        else if (!id.accountLevelOrBelow())
            disabled = true;
        else if (noReg.inherited)
            disabled = std::any_of(found_.begin(), found_.end(),
                                   [&id](const Cfg::Id& other) { return id.isParentOf(other); });
        else
            disabled = noReg.value;
        return CfgIdsForUser::IdData{id, app.getDescription(), disabled,
                                     ouEnvVar.inherited ? std::string() : ouEnvVar.value};
    }

    // A plain reference is enough, since the base holds the command by shared_ptr for as long as
    // the procedure lives.
    CfgIdsForUser& cmd_;
    std::unordered_set<Cfg::Id, IdHash> found_;
    std::size_t outstanding_ = 0;
};

// The tree of node ids, each node an object holding its children, from the accounts
// (and the nodes under the global root) down.
class CfgTreeProc : public Listener::DbCmdProcBase {
public:
    CfgTreeProc(Listener& listener, CfgIdsTree& cmd) : DbCmdProcBase(listener, cmd.shared_from_this()), cmd_(cmd) {}

    void start() { send(std::make_shared<DB::CfgIds>(shared_from_this(), allNodesPrefix())); }

    using DbCmdProcBase::visit;
    void visit(DB::CfgIds& reply) override
    {
        Level root;
        for (const std::string& key : reply.resp()) {
            const std::vector<std::string> tokens = CfgPartKey(key).cfgId().tokens();
            Level* level = &root;
            // Tokens run from the node up to its outermost ancestor, so they are walked backwards:
            // tokens c, b, a become a, holding b, holding c. A missing level is created on the
            // way, so a node appears even if its parent has no stored part.
            for (auto token = tokens.rbegin(); token != tokens.rend(); ++token)
                level = &level->children[*token];
        }
        json::Object tree = toJson(root);
        // Must come before the move below, which takes the tree's content away.
        if (g_LogVerbose) {
            std::ostringstream text;
            text << json::setOStreamIdent(4) << json::setOStreamSorted << tree;
            detail::trace("J CFG TREE:", text.str());
        }
        // Moved: the command server writes it on its own thread.
        cmd_.setResp(std::move(tree));
        answer();
    }

private:
    struct Level {
        std::map<std::string, Level> children;
    };

    // Recurses once per level; a node without children becomes an empty object.
    static json::Object toJson(const Level& level)
    {
        json::Object obj;
        for (const auto& [token, child] : level.children)
            obj[token] = toJson(child);
        return obj;
    }

    CfgIdsTree& cmd_;
};

} // namespace

void Listener::visit(RemoveCfgNode& cmd)
{
    checkNodeId(cmd.cfgId(), cmd.name());
    // The empty part name and the null make this entry concern the whole node rather than one
    // part. It is queued without waiting for the outcome of the database writes.
    svc().srvCfgChanger().addToQImpl(
        {Cfg::CfgNodeId(cmd.cfgId()), std::string(), false, nullValue(), cmd.fromOpsDesk()});
    std::make_shared<RemoveCfgNodeProc>(*this, cmd)->start();
}

void Listener::visit(CreateCfgNode& cmd)
{
    checkNodeId(cmd.cfgId(), cmd.name());
    const json::Value& app = cmd.cfgApp();
    // Absent and null data are both accepted and stored as null; an array or a string, for
    // example, is refused before anything is queued.
    if (!app.isEmpty() && !app.isNull() && !app.isObject())
        throw std::runtime_error("The new node's App part is not an object");
    const json::Value data = app.isObject() ? app : nullValue();
    // The change queue and the database command each get a deep copy, because JSON handles must
    // not be shared across threads.
    svc().srvCfgChanger().addToQImpl(
        {Cfg::CfgNodeId(cmd.cfgId()), Cfg::App::PART_NAME, true, data.deepCopy(), cmd.fromOpsDesk()});
    auto proc = std::make_shared<CreateCfgNodeProc>(*this, cmd.shared_from_this());
    proc->send(std::make_shared<DB::SetCfgPart>(proc, CfgPartKey(Cfg::App::PART_NAME, cmd.cfgId()).str(),
                                                data.deepCopy()));
}

void Listener::visit(CfgIdsForUser& cmd)
{
    // Without enrolment the database is not asked at all, and the response goes out with no ids
    // added.
    if (!svc().config().isEnrolled()) {
        answer(cmd);
        return;
    }
    std::make_shared<CfgIdsDtaProc>(*this, cmd)->start();
}

void Listener::visit(CfgIdsTree& cmd)
{
    std::make_shared<CfgTreeProc>(*this, cmd)->start();
}

void Listener::visit(ControlSrvChanger& cmd)
{
    // Counted before the request is handed over, because the callback may run before control()
    // returns, and its onRespReady() releases this count.
    incrPending();
    auto request = std::static_pointer_cast<ControlSrvChanger>(cmd.shared_from_this());
    const bool now = svc().srvCfgChanger().control(
        request, [this](const std::shared_ptr<ControlSrvChanger>& held) { onRespReady(held); });
    // Exactly one side answers and releases the count: this branch when control() reports the
    // request done, otherwise the callback later.
    if (now) {
        answer(cmd);
        decrPending();
    }
}

} // namespace Ipc
