/*
 * Brings the configuration parts stored in a database in line with a received tree. requestIds()
 * must be answered first: its reply fills stale_ with the stored keys. saveTree() then sends a
 * write for each known part, and an answered key leaves stale_. Keys still there when the writes
 * are through are set to null. outstanding_ counts the open writes, and when it reaches zero the
 * second time, or the first if nothing is stale, done() reports the result through onDone().
 */
#include "service/jobs/UpdateDBCfgProc.h"

#include "shared/ipc/IpcLog.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/Presets.h"
#include "servicelib/cfg/SmallParts.h"

#include <algorithm>
#include <array>

namespace VLSvc {

namespace {

// Holds addresses rather than copies, so building this table doesn't depend on the strings,
// defined elsewhere, being constructed first.
const std::array<const std::string*, 7> PART_NAMES = {
    &Cfg::App::PART_NAME,  &Cfg::Reg::PART_NAME,      &Cfg::Inet::PART_NAME, &Cfg::Presets::PART_NAME,
    &Cfg::Profiles::PART_NAME, &Cfg::PO::PART_NAME,   &Cfg::Departments::PART_NAME,
};

bool isPartName(const char* name)
{
    return std::any_of(PART_NAMES.begin(), PART_NAMES.end(), [name](const std::string* part) { return *part == name; });
}

} // namespace

json::Value storedApp(const json::Value& received)
{
    // Works on a deep copy, so adding the marker field leaves the received tree unchanged.
    json::Object app = received.deepCopy().asObject();
    if (!app.hasField(Cfg::App::MARKER_FIELD_NAME))
        app[Cfg::App::MARKER_FIELD_NAME] = 0;
    return app;
}

// Returns the presets sorted by order, or the received value untouched when they are sorted
// already. The stable sort keeps presets of equal order in their received sequence: orders 2, 1, 1
// become 1, 1, 2 with the two 1s unswapped.
json::Value storedPresets(const json::Value& received)
{
    Cfg::Presets presets(received, false);
    auto& elems = presets.extractPresets().elems;
    const auto byOrder = [](const auto& a, const auto& b) { return a.value.order() < b.value.order(); };
    if (std::is_sorted(elems.begin(), elems.end(), byOrder))
        return received;
    std::stable_sort(elems.begin(), elems.end(), byOrder);
    return presets.serialize();
}

UpdateDBCfgProc::UpdateDBCfgProc(const SvcStateChangeI& owner, DBProxies::HProxy& handle)
    : handle_(handle), owner_(owner)
{
}

void UpdateDBCfgProc::requestIds()
{
    if (!handle_) {
        failed_ = true;
        done(READ_FAILED_TEXT);
        return;
    }
    handle_.sendCmd(std::make_shared<Ipc::DB::CfgIds>(shared_from_this(), ""));
}

void UpdateDBCfgProc::visit(Ipc::DB::CfgIds& cmd)
{
    if (owner_.stopRequested()) {
        done(STOPPING_TEXT);
        return;
    }
    for (const std::string& key : cmd.resp())
        if (!key.empty() && key.front() != '#')
            stale_.insert(key);
    Ipc::detail::trace("Cfg update got " + std::to_string(stale_.size()) + " cfg part ids from db");
    if (!stale_.empty() && rootIdInDB().valid())
        onIdsLoaded();
    else if (!ended_)
        onDone(NO_CFG_TEXT);  // not final: the derived class may still store a tree
}

Cfg::Id UpdateDBCfgProc::rootIdInDB() const
{
    // Keys have the form part/id. A root id has a first token but no second; if no key has one,
    // the default Id is returned and visit() tests it with valid().
    for (const std::string& key : stale_) {
        const auto slash = key.find('/');
        if (slash == std::string::npos)
            continue;
        const Cfg::Id id(key.substr(slash + 1), false);
        if (!id.token(0).empty() && id.token(1).empty())
            return id;
    }
    return Cfg::Id();
}

void UpdateDBCfgProc::saveTree(const json::Array& nodes)
{
    // The guard count keeps the conversation open while the writes are being sent, even
    // when a write fails at once.
    outstanding_ = 1;
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        std::ostream& os = lock.logStreamLine();
        os << "Saving Cfg Tree:\n" << json::setOStreamSorted << json::setOStreamIdent(4) << nodes;
        os << json::setOStreamNotSorted << json::setOStreamIdent(0) << std::endl;
    }
    try {
        saveChildren(nodes);
    } catch (const std::exception& e) {
        Ipc::detail::logLine(LogPriority::Error, std::string("Cfg update got an unreadable tree. ") + e.what());
        failed_ = true;
    }
    // Gives back the guard count. With three writes the counter goes from 1 to 4, and it reaches
    // zero only after three answers and this call.
    finishOne();
}

void UpdateDBCfgProc::saveChildren(const json::Array& nodes)
{
    for (const json::Value& node : nodes) {
        const json::Object& obj = node.asObject();
        saveNode(obj);
        const json::Value children = obj["nodes"];
        if (!children.isEmpty())
            saveChildren(children.asArray());
    }
}

void UpdateDBCfgProc::saveNode(const json::Object& node)
{
    const Cfg::Id id = Cfg::CfgNodeId(node[Cfg::CfgNodeId::NODE_ID_FLD_NAME]).asCfgId();
    bool hasApp = false;
    for (auto it = node.begin(); it != node.end(); ++it) {
        const char* name = it.key();
        if (!isPartName(name))
            continue;
        json::Value value = it.value();
        if (Cfg::App::PART_NAME == name) {
            hasApp = true;
            // The value is prepared before it is sent, so that a stored App part has its marker
            // field.
            value = storedApp(value);
        } else if (Cfg::Presets::PART_NAME == name) {
            value = storedPresets(value);
        }
        setPart(std::string(name) + '/' + id.str(), value);
    }
    // A node that came without an App part gets a default one, so no node is stored without it.
    if (!hasApp)
        setPart(Cfg::App::PART_NAME + '/' + id.str(), Cfg::App().serialize());
}

void UpdateDBCfgProc::setPart(const std::string& key, const json::Value& value)
{
    // Counted before sending, because the answer may arrive on the connection's thread before
    // sendCmd() returns.
    ++outstanding_;
    // The connection writes the value on its own thread: a JSON tree of its own.
    handle_.sendCmd(std::make_shared<Ipc::DB::SetCfgPart>(shared_from_this(), key, value.deepCopy()));
    if (!handle_) {
        // Without a connection the command was dropped: it counts as a failed write.
        failed_ = true;
        onPartSaved(key);
    }
}

void UpdateDBCfgProc::visit(Ipc::DB::SetCfgPart& cmd) { onPartSaved(cmd.key()); }

void UpdateDBCfgProc::onPartSaved(const std::string& key)
{
    // A failed write comes through here as well, so its key also leaves stale_ and isn't set to
    // null afterwards.
    stale_.erase(key);
    finishOne();
}

void UpdateDBCfgProc::finishOne()
{
    if (--outstanding_ > 0)
        return;
    if (!stale_.empty()) {
        // The keys are moved to a local set because onPartSaved() erases from stale_ while the
        // loop runs. With stale_ empty, the next time the counter reaches zero goes on to done()
        // instead of starting another round. Two stale keys make the counter 1 + 2 = 3, the 1
        // being the guard again.
        const std::unordered_set<std::string> stale = std::move(stale_);
        stale_.clear();
        outstanding_ = 1;
        for (const std::string& key : stale)
            setPart(key, json::NULL_VALUE);
        finishOne();
        return;
    }
    done(failed_ ? SAVE_FAILED_TEXT : "");
}

bool UpdateDBCfgProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    DBCmdProc::errorInTransit(cmd, text);
    Ipc::detail::logLine(LogPriority::Error, "Cfg update failed DB request! " + text);
    failed_ = true;
    // A failed write still counts as answered; otherwise outstanding_ would never reach zero and
    // done() would not be called.
    if (auto* set = dynamic_cast<Ipc::DB::SetCfgPart*>(cmd.get()))
        onPartSaved(set->key());
    else if (dynamic_cast<Ipc::DB::CfgIds*>(cmd.get()))
        done(READ_FAILED_TEXT);
    return false;
}

void UpdateDBCfgProc::done(std::string text)
{
    // The atomic exchange lets only the first caller through, so a late error can't report a
    // second result.
    if (ended_.exchange(true))
        return;
    onDone(std::move(text));
}

} // namespace VLSvc
