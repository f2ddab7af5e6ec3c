/*
 * Answers JSON-RPC calls from state held in memory and lets other code set or read that state. A
 * request enters through call(), which takes the mutex, checks the token and passes the params to
 * the handler for the method; the handler returns the result or throws RpcError through refuse().
 * Enrolment creates the ids and key pair that checkToken() tests tokens against, so a token can
 * pass only after an enrolment. The mutex is not recursive: entry points lock it, directly or
 * through assign() and copy(), while handlers and helpers such as clockNow() and enrolLocked()
 * need it held already.
 */
#include "tools/vlopsim/Operator.h"

#include "tools/vlopsim/FileOut.h"
#include "tools/vlopsim/OperatorParams.h"

#include <boost/json.hpp>

#include <chrono>
#include <set>

namespace vlopsim {

namespace json = boost::json;
using namespace params;

Operator::Operator(Clock clock, Paths paths) : clock_(std::move(clock)), paths_(std::move(paths)), tree_(demoTree())
{
    // The vl_get_price answer until setPrice() replaces it whole.
    price_ = json::object{{"price", 0}, {"msg", ""}, {"letters", 0}, {"pages", 0}, {"x_imps", 0}};
}

std::optional<TokenCheck> Operator::inspectToken(const std::string& method, const json::object& params) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!params.contains("token"))
        return std::nullopt;
    return checkToken(method, params);
}

bool Operator::call(int site, bool internal, const std::string& method, const json::object& params,
                    json::value& result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<TokenCheck> token;
    // A token is checked for whatever method carries one, but its error refuses the call only for
    // the three methods below. A register_svc call with a failing token still goes ahead.
    if (params.contains("token"))
        token = checkToken(method, params);
    const bool needsToken = method == "vl_cfg" || method == "vl_cfg_change" || method == "get_session";
    // refuse() throws, so past this point a method that needs a token has one that passed. An
    // absent token gets its own message, as there is no check result to quote.
    if (needsToken && (!token || !token->error.empty()))
        refuse(kTokenRefused, token ? token->error : "missing \"token\"");

    if (internal) {
        if (method == "vl_cfgid_find") {
            result = cfgIds_ ? *cfgIds_ : defaultCfgIds();
        } else if (method == "regcode_root") {
            // Only tests that "id" is an array; the answer does not depend on its contents.
            arrayMember(params, "id");
            // While regCode_ is 0, each call issues a new code, 100001 and then 100002, and
            // records it as accepted. A nonzero regCode_ is returned unchanged on repeated calls.
            std::int64_t code = regCode_;
            if (code == 0) {
                code = nextRegCode_++;
                codes_[std::to_string(code)] = CodeRule::Accept;
            }
            result = json::object{{"code", code}};
        } else {
            return false;
        }
        return true;
    }
    if (method == "register_svc")
        result = registerSvc(params);
    else if (method == "register_user")
        result = registerUser(params);
    else if (method == "vl_get_price")
        result = price_;
    else if (method == "vl_cfg")
        result = cfg(params);
    else if (method == "vl_cfg_change")
        result = cfgChange(site, params);
    else if (method == "get_session")
        result = getSession(site);
    else if (method == "propfind")
        result = propfind(params);
    else if (method == "session_state")
        result = sessionState(params);
    else if (method == "end_session")
        result = endSession(params);
    else if (method == "get_vl_status")
        result = vlStatus(params);
    else
        return false;
    return true;
}

// Runs the checks in order and turns the first failure into check.error instead of letting the
// exception out, so inspectToken() can report it and call() can decide whether it matters. Callers
// must first have seen that the params contain "token".
TokenCheck Operator::checkToken(const std::string& method, const json::object& params) const
{
    TokenCheck check;
    try {
        if (!node_)
            throw std::runtime_error("no node is enrolled");
        const std::string keyId = std::to_string(node_->keyId);
        const auto* givenKey = params.if_contains("key_id");
        if (!givenKey || !givenKey->is_string() || givenKey->as_string() != keyId)
            throw std::runtime_error("\"key_id\" is not the issued key id " + keyId);
        const auto* token = params.if_contains("token");
        if (!token->is_string())
            throw std::runtime_error("\"token\" is not a string");
        // Stored before the later checks, so a token that decrypts but then fails still has its
        // text in the outcome.
        check.text = decryptToken(node_->key.privatePem, std::string(token->as_string()));

        json::error_code ec;
        const json::value parsed = json::parse(check.text, ec);
        if (ec || !parsed.is_object())
            throw std::runtime_error("token is not a JSON object");
        // Serializing writes no optional whitespace, so {"time": 5} comes back as {"time":5} and
        // is refused. Boost.JSON keeps the order of members, so any order passes.
        if (json::serialize(parsed) != check.text)
            throw std::runtime_error("token is not compact JSON");
        const json::object& fields = parsed.as_object();
        // The permitted members depend on the method: "cfg_id" passes for get_session but is
        // unexpected in a vl_cfg token.
        std::set<std::string> allowed = {"time", "node"};
        if (method == "vl_cfg" || method == "vl_cfg_change")
            allowed.insert("opsdesk_config");
        if (method == "get_session")
            allowed.insert({"cfg_id", "account"});
        for (const auto& field : fields)
            if (!allowed.count(std::string(field.key())))
                throw std::runtime_error("token has an unexpected member \"" + std::string(field.key()) + "\"");

        const auto* time = fields.if_contains("time");
        if (!time || !time->is_int64())
            throw std::runtime_error("token has no integer \"time\"");
        // Positive when the token is ahead of the clock. With the clock at 1000, times 700 to 1300
        // pass and 1301 is refused.
        const std::int64_t skew = time->as_int64() - clockNow();
        if (skew > kTokenWindow || skew < -kTokenWindow)
            throw std::runtime_error("token time is " + std::to_string(skew) + " s off the server's clock");
        const auto* node = fields.if_contains("node");
        if (!node || !node->is_string() || node->as_string() != std::to_string(node_->nodeId))
            throw std::runtime_error("token does not name node " + std::to_string(node_->nodeId));
        if (const auto* opsDesk = fields.if_contains("opsdesk_config"); opsDesk && *opsDesk != json::value(true))
            throw std::runtime_error("token's \"opsdesk_config\" is not true");
        const auto* cfgId = fields.if_contains("cfg_id");
        const auto* account = fields.if_contains("account");
        // Passes when both are absent or both present. The next test relies on this: it reads
        // account after checking only cfgId for null.
        if (!cfgId != !account)
            throw std::runtime_error("token has one of \"cfg_id\" and \"account\" without the other");
        if (cfgId && (!cfgId->is_array() || !account->is_string()))
            throw std::runtime_error("token's \"cfg_id\" is not an array or its \"account\" not a string");
    } catch (const std::exception& e) {
        check.error = e.what();
    }
    return check;
}

// Returns quietly for a code with no rule or an Accept rule and throws for the rest. NeedsAccount
// is met only by a non-empty string in "account". A missing or non-string "code" is refused before
// the rules are looked up.
void Operator::checkCode(const json::object& params) const
{
    const std::string code = stringMember(params, "code");
    const auto rule = codes_.find(code);
    if (rule == codes_.end() || rule->second == CodeRule::Accept)
        return;
    if (rule->second == CodeRule::Refuse)
        refuse(kRefused, "Unknown registration code");
    const auto* account = params.if_contains("account");
    if (!account || !account->is_string() || account->as_string().empty())
        refuse(kNeedsAccount, "This registration code needs an account");
}

json::value Operator::registerSvc(const json::object& params)
{
    checkCode(params);
    // Only presence and type are tested; the values are not kept.
    for (const char* name : {"os_host", "os_user", "os_version", "app_version"})
        stringMember(params, name);
    if (!member(params, "hw_info").is_object() || !member(params, "time").is_int64())
        refuse(kInvalidParams, "\"hw_info\" is not an object or \"time\" not an integer");
    // Enrols only after the params have passed, so a refused call uses up no ids and leaves the
    // current node in place.
    const NodeIdentity node = enrolLocked();
    // The answer carries only the public key; checkToken() decrypts with the private half kept in
    // node_.
    json::object result{{"node_id", node.nodeId},
                        {"key_id", node.keyId},
                        {"key_data", node.key.publicPem},
                        {"default_email", defaultEmail_},
                        {"nodes", tree_}};
    if (registerReconfig_)
        result["reconfig"] = *registerReconfig_;
    return result;
}

json::value Operator::registerUser(const json::object& params)
{
    checkCode(params);
    arrayMember(params, "cfg_id");
    stringMember(params, "email");
    // Keeps the whole params object, not just the members tested above, for userRegistrations().
    users_.push_back(params);
    return json::object{{"cfg_id", params.at("cfg_id")}};
}



// Replaces the current node, so from then on checkToken() decrypts with the new private key and
// expects the new key id. Key ids are not reused: the first enrolment gets 1, the next 2.
NodeIdentity Operator::enrolLocked()
{
    NodeIdentity node;
    node.nodeId = nextNodeId_++;
    node.keyId = nextKeyId_++;
    node.key = makeNodeKey();
    node_ = node;
    writeKeyFiles(node);
    return node;
}

void Operator::writeKeyFiles(const NodeIdentity& node) const
{
    // An empty keyDir means that the identity is kept in memory only.
    if (paths_.keyDir.empty())
        return;
    writeFileAtomic(paths_.keyDir / "node.key", node.key.privatePem, 0600);
    writeFileAtomic(paths_.keyDir / "node.pub", node.key.publicPem);
    writeFileAtomic(paths_.keyDir / "node.json",
                    json::serialize(json::object{{"node_id", node.nodeId}, {"key_id", node.keyId}}) + "\n");
}

NodeIdentity Operator::enrol()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return enrolLocked();
}

std::optional<NodeIdentity> Operator::node() const { return copy(node_); }

void Operator::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
}

std::int64_t Operator::now() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return clockNow();
}

// Calls the clock with the mutex held, so a Clock must not call back into a method of this object
// that locks, or it would deadlock.
std::int64_t Operator::clockNow() const
{
    if (clock_)
        return clock_();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Operator::setTree(json::array nodes) { assign(tree_, std::move(nodes)); }

json::array Operator::tree() const { return copy(tree_); }

void Operator::setCodeRule(const std::string& code, CodeRule rule)
{
    std::lock_guard<std::mutex> lock(mutex_);
    codes_[code] = rule;
}

void Operator::setRegisterReconfig(std::optional<json::object> reconfig)
{
    assign(registerReconfig_, std::move(reconfig));
}

void Operator::setSessionReconfig(json::value reconfig) { assign(sessionReconfig_, std::move(reconfig)); }

void Operator::setDefaultEmail(std::string email) { assign(defaultEmail_, std::move(email)); }

void Operator::setPrice(json::value result) { assign(price_, std::move(result)); }

// Wrapping the value makes the optional engaged even for a JSON null, so after this call
// vl_cfgid_find no longer derives its ids from the tree.
void Operator::setCfgIds(json::value result) { assign(cfgIds_, std::optional<json::value>(std::move(result))); }

// A nonzero code also gets an Accept rule, replacing an earlier Refuse or NeedsAccount rule for
// it. Zero makes regcode_root issue new codes again.
void Operator::setRegCode(std::int64_t code)
{
    std::lock_guard<std::mutex> lock(mutex_);
    regCode_ = code;
    if (code != 0)
        codes_[std::to_string(code)] = CodeRule::Accept;
}

void Operator::setStatus(const std::string& vlid, StatusEntry entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    status_[vlid] = std::move(entry);
}

void Operator::removeStatus(const std::string& vlid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    status_.erase(vlid);
}

std::map<std::string, StatusEntry> Operator::statusTable() const { return copy(status_); }

void Operator::setAutoAccept(bool on) { assign(autoAccept_, on); }

// Copies the sessions with the file bytes they hold. The order is that of the id strings, not of
// creation: "s10-..." comes before "s2-...".
std::vector<UploadSession> Operator::sessions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<UploadSession> all;
    for (const auto& entry : sessions_)
        all.push_back(entry.second);
    return all;
}

std::vector<ConfigChange> Operator::configChanges() const { return copy(changes_); }

std::vector<json::object> Operator::userRegistrations() const { return copy(users_); }

} // namespace vlopsim
