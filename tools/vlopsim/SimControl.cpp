/*
 * Turns named JSON commands into calls on the simulator and its operator, and their state back
 * into JSON. An HTTP request enters through handleControl, which picks the read or the apply side
 * by verb; a script reaches the same apply side through applyScript, without HTTP. The small
 * readers at the top check presence and type and throw on bad input. The exception type is part of
 * the contract: std::out_of_range becomes 404, any other std::exception 400, so a new check must
 * throw the right one.
 */
#include "tools/vlopsim/SimControl.h"

#include "tools/vlopsim/OpSimImpl.h"

#include <boost/json.hpp>

#include <chrono>
#include <stdexcept>

namespace vlopsim {

namespace json = boost::json;

namespace {


const json::object& objectBody(const json::value& body)
{
    if (!body.is_object())
        throw std::invalid_argument("the body is not a JSON object");
    return body.as_object();
}

// An explicit null counts as absent, so {"delay_ms": null} takes the fallback just as {} does. The
// pointer leads into `body` and lives no longer than it.
const json::value* optional(const json::object& body, const char* name)
{
    const auto* value = body.if_contains(name);
    return value && !value->is_null() ? value : nullptr;
}

std::int64_t integer(const json::object& body, const char* name, std::int64_t fallback)
{
    const auto* value = optional(body, name);
    if (!value)
        return fallback;
    // A number written as 3.0 is a double and is refused, although its value is whole.
    if (!value->is_int64() && !value->is_uint64())
        throw std::invalid_argument(std::string("\"") + name + "\" is not an integer");
    // An integer above 9223372036854775807 is held as unsigned; to_number throws on it instead of
    // wrapping to a negative value.
    return value->to_number<std::int64_t>();
}

// `required` asks only for presence: an empty string passes, null does not.
std::string text(const json::object& body, const char* name, std::string fallback = {}, bool required = false)
{
    const auto* value = optional(body, name);
    if (!value) {
        if (required)
            throw std::invalid_argument(std::string("\"") + name + "\" is missing");
        return fallback;
    }
    if (!value->is_string())
        throw std::invalid_argument(std::string("\"") + name + "\" is not a string");
    return std::string(value->as_string());
}

bool flag(const json::object& body, const char* name, bool fallback)
{
    const auto* value = optional(body, name);
    if (!value)
        return fallback;
    if (!value->is_bool())
        throw std::invalid_argument(std::string("\"") + name + "\" is not true or false");
    return value->as_bool();
}

// Names match exactly, case included. A new kind needs its entry here before a script or a POST
// can ask for it.
Fault::Kind faultKind(const std::string& name)
{
    static const std::map<std::string, Fault::Kind> kinds = {
        {"refuse", Fault::Kind::Refuse},         {"status", Fault::Kind::Status},
        {"non_json", Fault::Kind::NonJson},      {"rpc_error_string", Fault::Kind::RpcErrorString},
        {"rpc_error_object", Fault::Kind::RpcErrorObject}, {"delay", Fault::Kind::Delay},
        {"hold", Fault::Kind::Hold},             {"cut_put", Fault::Kind::CutPut},
    };
    const auto found = kinds.find(name);
    if (found == kinds.end())
        throw std::invalid_argument("unknown fault kind \"" + name + "\"");
    return found->second;
}

CodeRule codeRule(const std::string& name)
{
    static const std::map<std::string, CodeRule> rules = {
        {"accept", CodeRule::Accept}, {"needs_account", CodeRule::NeedsAccount}, {"refuse", CodeRule::Refuse}};
    const auto found = rules.find(name);
    if (found == rules.end())
        throw std::invalid_argument("unknown code rule \"" + name + "\"");
    return found->second;
}

// A missing "site" means site 0. The range is checked before the value is narrowed to int, so
// 4294967296 is refused and does not turn into site 0.
int siteOf(OpSim& sim, const json::object& body)
{
    const std::int64_t site = integer(body, "site", 0);
    if (site < 0 || site >= sim.sites())
        throw std::invalid_argument("no site " + std::to_string(site));
    return static_cast<int>(site);
}


// No node gives JSON null, so a reader can tell it from a node with empty fields. Of the key, only
// the public part is shown.
json::value nodeJson(const std::optional<NodeIdentity>& node)
{
    if (!node)
        return nullptr;
    return json::object{{"node_id", node->nodeId}, {"key_id", node->keyId}, {"key_data", node->key.publicPem}};
}

std::int64_t systemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Runs the one branch that matches the name. Most settings answer {"ok": true}; "enrol" returns
// the node instead. Where fields are read before the operator or simulator is called, a bad one
// throws with nothing changed.
json::value applyControl(OpSim& sim, const std::string& name, const json::value& value)
{
    const json::object& body = objectBody(value);
    Operator& op = sim.op();
    if (name == "fault") {
        Fault fault;
        // Only "kind" is required. The other fields are read and type-checked whatever the kind,
        // and default to zero or empty.
        fault.kind = faultKind(text(body, "kind", {}, true));
        fault.status = static_cast<int>(integer(body, "status", 0));
        fault.body = text(body, "body");
        fault.delay = std::chrono::milliseconds(integer(body, "delay_ms", 0));
        fault.cutAfter = static_cast<std::uint64_t>(integer(body, "cut_after", 0));
        fault.target = text(body, "target");
        sim.pushFault(std::move(fault), siteOf(sim, body));
    } else if (name == "release") {
        sim.releaseHeld();
    } else if (name == "site") {
        // Leaving out "down" brings the site up: {"site": 1} ends an outage that {"site": 1,
        // "down": true} began.
        sim.setSiteDown(siteOf(sim, body), flag(body, "down", false));
    } else if (name == "reply") {
        const std::string method = text(body, "method", {}, true);
        if (flag(body, "clear", false)) {
            sim.clearReply(method);
        } else {
            json::object reply;
            // Looked up with if_contains, not optional(), because null is a result worth scripting
            // and must reach the reply. With neither member given, the scripted reply is an empty
            // object.
            if (const auto* result = body.if_contains("result"))
                reply["result"] = *result;
            if (const auto* error = body.if_contains("error"))
                reply["error"] = *error;
            sim.scriptReply(method, std::move(reply));
        }
    } else if (name == "status") {
        const std::string vlid = text(body, "vlid", {}, true);
        // An entry given by "vlid" alone gets code 3, "Accepted" and the operator's own time, not
        // the system's, as its time of receipt.
        if (flag(body, "remove", false))
            op.removeStatus(vlid);
        else
            op.setStatus(vlid, StatusEntry{static_cast<int>(integer(body, "status_code", 3)),
                                           text(body, "status", "Accepted"), integer(body, "received", op.now())});
    } else if (name == "tree") {
        const auto* nodes = body.if_contains("nodes");
        // Only the array itself is checked here; its elements go to the operator as they came.
        if (!nodes || !nodes->is_array())
            throw std::invalid_argument("\"nodes\" is not an array");
        op.setTree(nodes->as_array());
    } else if (name == "code") {
        op.setCodeRule(text(body, "code", {}, true), codeRule(text(body, "rule", "accept")));
    } else if (name == "register") {
        // Three cases, which optional() alone could not tell apart: no "reconfig" leaves the
        // setting as it is, null passes std::nullopt, and an object passes that object. So
        // {"default_email": "x"} changes the address and nothing else.
        if (body.contains("reconfig")) {
            const auto* reconfig = optional(body, "reconfig");
            if (reconfig && !reconfig->is_object())
                throw std::invalid_argument("\"reconfig\" is not an object");
            op.setRegisterReconfig(reconfig ? std::optional<json::object>(reconfig->as_object()) : std::nullopt);
        }
        if (body.contains("default_email"))
            op.setDefaultEmail(text(body, "default_email"));
    } else if (name == "session") {
        // Unlike in "register", a missing "reconfig" is the same as null here and still overwrites
        // the setting.
        op.setSessionReconfig(body.contains("reconfig") ? body.at("reconfig") : json::value(nullptr));
    } else if (name == "price" || name == "cfgids") {
        const auto* result = body.if_contains("result");
        if (!result)
            throw std::invalid_argument("\"result\" is missing");
        name == "price" ? op.setPrice(*result) : op.setCfgIds(*result);
    } else if (name == "regcode") {
        op.setRegCode(integer(body, "code", 0));
    } else if (name == "auto_accept") {
        op.setAutoAccept(flag(body, "on", true));
    } else if (name == "clock") {
        // With "now" the clock stands still at that second; without it the clock runs with the
        // system's, shifted by "offset", so {"offset": -60} is a minute behind and {} is real
        // time. The lambdas capture by value because they outlive this call.
        if (optional(body, "now")) {
            const std::int64_t at = integer(body, "now", 0);
            op.setClock([at] { return at; });
        } else {
            const std::int64_t offset = integer(body, "offset", 0);
            op.setClock([offset] { return systemNow() + offset; });
        }
    } else if (name == "enrol") {
        return nodeJson(op.enrol());
    } else if (name == "journal") {
        sim.clearJournal();
    } else {
        throw std::out_of_range("no control named \"" + name + "\"");
    }
    return json::object{{"ok", true}};
}

// A name may exist on both sides with different effects: GET "journal" lists the entries, POST
// "journal" clears them. A name known only to the other side throws as unknown.
json::value readControl(OpSim& sim, const std::string& name)
{
    Operator& op = sim.op();
    if (name == "journal") {
        json::array entries;
        // journalLine gives JSON text; it is parsed again so that the entry nests as an object and
        // not as a quoted string.
        for (const JournalEntry& entry : sim.journal())
            entries.push_back(json::parse(journalLine(entry)));
        return entries;
    }
    if (name == "status") {
        json::object table;
        for (const auto& [vlid, entry] : op.statusTable())
            table[vlid] = {{"status_code", entry.code}, {"status", entry.text}, {"received", entry.received}};
        return table;
    }
    if (name == "sessions") {
        json::array sessions;
        for (const UploadSession& session : op.sessions()) {
            json::array files;
            // The content is left out: a file shows as its name, size and SHA-1, hashed anew from
            // the held bytes at each read.
            for (const auto& [file, bytes] : session.files)
                files.push_back(json::object{{"name", file}, {"sz", bytes.size()}, {"sha1", sha1Hex(bytes)}});
            sessions.push_back(json::object{{"id", session.id},
                                            {"site", session.site},
                                            {"files", files},
                                            {"confirmed", session.confirmed},
                                            {"ended", session.ended},
                                            {"discarded", session.discarded},
                                            {"mailing_id", session.mailingId},
                                            {"container_error", session.containerError}});
        }
        return sessions;
    }
    if (name == "changes") {
        json::array changes;
        for (const ConfigChange& change : op.configChanges())
            changes.push_back(json::object{{"site", change.site}, {"node", change.node}, {"time", change.time}});
        return changes;
    }
    if (name == "users") {
        json::array users;
        for (const json::object& user : op.userRegistrations())
            users.push_back(user);
        return users;
    }
    if (name == "node")
        return nodeJson(op.node());
    if (name == "tree")
        return op.tree();
    if (name == "held")
        return json::object{{"held", sim.heldCount()}};
    if (name == "faults") {
        json::array pending;
        // The position in the array is the site number, so every site has its place.
        for (int site = 0; site < sim.sites(); ++site)
            pending.push_back(sim.pendingFaults(site));
        return json::object{{"sites", pending}};
    }
    if (name == "mails") {
        json::array mails;
        for (const MailRecord& mail : sim.mails()) {
            json::array recipients(mail.recipients.begin(), mail.recipients.end());
            mails.push_back(json::object{{"from", mail.from}, {"to", recipients}, {"data", mail.data}});
        }
        return mails;
    }
    throw std::out_of_range("no state named \"" + name + "\"");
}

// Boost.JSON keeps members in the order they were parsed, so a "clock" written before a "status"
// applies first. An error stops the script, and what was applied before it stays. An array is
// always split into separate settings: a tree must be written {"tree": {"nodes": [...]}}, since a
// bare array would be taken as several trees.
void applyScript(OpSim& sim, const json::object& script)
{
    for (const auto& [name, value] : script) {
        if (value.is_array())
            for (const json::value& each : value.as_array())
                applyControl(sim, std::string(name), each);
        else
            applyControl(sim, std::string(name), value);
    }
}

ControlAnswer handleControl(OpSim& sim, const std::string& verb, const std::string& path, const std::string& body)
{
    // The prefix is cut by length, not compared, so the caller must pass only paths that start
    // with it: "/__sim/clock" gives "clock".
    const std::string name = path.substr(std::string(kControlPrefix).size());
    try {
        if (verb == "GET")
            return {200, json::serialize(readControl(sim, name))};
        if (verb != "POST")
            return {405, R"({"error":"use GET or POST"})"};
        json::error_code ec;
        // An empty body stands for {}, so a setting that needs no fields, such as "release", can
        // be posted bare. With `ec` given, a syntax error is reported there and gets its own
        // answer below.
        const json::value parsed = body.empty() ? json::value(json::object()) : json::parse(body, ec);
        if (ec)
            return {400, json::serialize(json::object{{"error", "the body is not JSON"}})};
        return {200, json::serialize(applyControl(sim, name, parsed))};
    } catch (const std::out_of_range& e) {
        // This handler has to stay ahead of the general one: std::out_of_range is a std::exception
        // too and would otherwise answer 400.
        return {404, json::serialize(json::object{{"error", e.what()}})};
    } catch (const std::exception& e) {
        return {400, json::serialize(json::object{{"error", e.what()}})};
    }
}

} // namespace vlopsim
