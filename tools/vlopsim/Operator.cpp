#include "tools/vlopsim/Operator.h"

#include "tools/vlopsim/FileOut.h"
#include "tools/vlopsim/UploadPath.h"

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <tuple>
#include <random>

namespace vlopsim {

namespace json = boost::json;

namespace {

const std::set<std::string> kPartNames = {"app", "reg", "inet", "presets", "profiles", "po", "deps"};

[[noreturn]] void refuse(int code, const std::string& message)
{
    throw RpcError{json::object{{"code", code}, {"message", message}}};
}

const json::value& member(const json::object& params, const char* name)
{
    const auto* value = params.if_contains(name);
    if (!value)
        refuse(Operator::kInvalidParams, std::string("missing \"") + name + "\"");
    return *value;
}

std::string stringMember(const json::object& params, const char* name)
{
    const json::value& value = member(params, name);
    if (!value.is_string())
        refuse(Operator::kInvalidParams, std::string("\"") + name + "\" is not a string");
    return std::string(value.as_string());
}

const json::array& arrayMember(const json::object& params, const char* name)
{
    const json::value& value = member(params, name);
    if (!value.is_array())
        refuse(Operator::kInvalidParams, std::string("\"") + name + "\" is not an array");
    return value.as_array();
}


json::object* findNode(json::array& nodes, const json::value& id, json::array** holder = nullptr)
{
    for (json::value& entry : nodes) {
        if (!entry.is_object())
            continue;
        json::object& node = entry.as_object();
        if (const auto* nodeId = node.if_contains("id"); nodeId && *nodeId == id) {
            if (holder)
                *holder = &nodes;
            return &node;
        }
        if (auto* children = node.if_contains("nodes"); children && children->is_array())
            if (json::object* found = findNode(children->as_array(), id, holder))
                return found;
    }
    return nullptr;
}

void collectIds(const json::array& nodes, json::array& ids)
{
    for (const json::value& entry : nodes) {
        if (!entry.is_object())
            continue;
        if (const auto* id = entry.as_object().if_contains("id"))
            ids.push_back(*id);
        if (const auto* children = entry.as_object().if_contains("nodes"); children && children->is_array())
            collectIds(children->as_array(), ids);
    }
}

json::array demoTree()
{
    json::object user{{"id", json::array{"u=demo", "a=demo"}}};
    json::object account{{"id", json::array{"a=demo"}}, {"nodes", json::array{user}}};
    return json::array{account};
}

std::string newSessionId(std::uint64_t number)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char text[40];
    std::snprintf(text, sizeof text, "s%llu-%08llx", static_cast<unsigned long long>(number),
                  static_cast<unsigned long long>(random() & 0xffffffffu));
    return text;
}

} // namespace

Operator::Operator(Clock clock, Paths paths) : clock_(std::move(clock)), paths_(std::move(paths)), tree_(demoTree())
{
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
    if (params.contains("token"))
        token = checkToken(method, params);
    const bool needsToken = method == "vl_cfg" || method == "vl_cfg_change" || method == "get_session";
    if (needsToken && (!token || !token->error.empty()))
        refuse(kTokenRefused, token ? token->error : "missing \"token\"");

    if (internal) {
        if (method == "vl_cfgid_find") {
            if (cfgIds_) {
                result = *cfgIds_;
            } else {
                json::array ids;
                collectIds(tree_, ids);
                result = json::object{{"ids", ids}};
            }
        } else if (method == "regcode_root") {
            arrayMember(params, "id");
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
        check.text = decryptToken(node_->key.privatePem, std::string(token->as_string()));

        json::error_code ec;
        const json::value parsed = json::parse(check.text, ec);
        if (ec || !parsed.is_object())
            throw std::runtime_error("token is not a JSON object");
        if (json::serialize(parsed) != check.text)
            throw std::runtime_error("token is not compact JSON");
        const json::object& fields = parsed.as_object();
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
        if (!cfgId != !account)
            throw std::runtime_error("token has one of \"cfg_id\" and \"account\" without the other");
        if (cfgId && (!cfgId->is_array() || !account->is_string()))
            throw std::runtime_error("token's \"cfg_id\" is not an array or its \"account\" not a string");
    } catch (const std::exception& e) {
        check.error = e.what();
    }
    return check;
}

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
    for (const char* name : {"os_host", "os_user", "os_version", "app_version"})
        stringMember(params, name);
    if (!member(params, "hw_info").is_object() || !member(params, "time").is_int64())
        refuse(kInvalidParams, "\"hw_info\" is not an object or \"time\" not an integer");
    const NodeIdentity node = enrolLocked();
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
    users_.push_back(params);
    return json::object{{"cfg_id", params.at("cfg_id")}};
}

json::value Operator::cfg(const json::object& params)
{
    const json::array& root = arrayMember(params, "root_id");
    json::object* node = findNode(tree_, root);
    if (!node)
        refuse(kRefused, "Unknown configuration id " + json::serialize(root));
    return json::object{{"nodes", json::array{*node}}};
}

json::value Operator::cfgChange(int site, const json::object& params)
{
    const json::value& nodeValue = member(params, "node");
    if (!nodeValue.is_object() || !nodeValue.as_object().contains("id") || !nodeValue.as_object().at("id").is_array())
        refuse(kInvalidParams, "\"node\" is not an object with an \"id\" array");
    const json::object& change = nodeValue.as_object();
    changes_.push_back({site, change, clockNow()});

    const json::array& id = change.at("id").as_array();
    json::array* holder = nullptr;
    json::object* node = findNode(tree_, id, &holder);
    if (const auto* erase = change.if_contains("erase_me"); erase && *erase == json::value(true)) {
        if (!node)
            refuse(kRefused, "Unknown configuration id " + json::serialize(id));
        for (auto it = holder->begin(); it != holder->end(); ++it)
            if (it->is_object() && &it->as_object() == node) {
                holder->erase(it);
                break;
            }
        return json::object{{"ok", true}};
    }
    if (const auto* create = change.if_contains("create"); create && *create == json::value(true)) {
        if (node)
            refuse(kRefused, "Configuration id " + json::serialize(id) + " exists");
        json::array parentId(id.begin() + (id.empty() ? 0 : 1), id.end());
        json::object* parent = findNode(tree_, parentId);
        json::array* siblings = &tree_;
        if (parent) {
            if (!parent->contains("nodes") || !parent->at("nodes").is_array())
                (*parent)["nodes"] = json::array();
            siblings = &(*parent)["nodes"].as_array();
        }
        siblings->push_back(json::object{{"id", id}});
        node = &siblings->back().as_object();
    }
    if (!node)
        refuse(kRefused, "Unknown configuration id " + json::serialize(id));
    for (const auto& field : change)
        if (kPartNames.count(std::string(field.key())))
            (*node)[field.key()] = field.value();
    return json::object{{"ok", true}};
}

json::value Operator::getSession(int site)
{
    UploadSession session;
    session.id = newSessionId(nextSession_++);
    session.site = site;
    json::object result{{"session_id", session.id}};
    if (!sessionReconfig_.is_null())
        result["reconfig"] = sessionReconfig_;
    sessions_[session.id] = std::move(session);
    return result;
}

UploadSession& Operator::openSession(const json::object& params, const char* name)
{
    const std::string sid = stringMember(params, name);
    auto found = sessions_.find(sid);
    if (found == sessions_.end() || found->second.ended)
        refuse(kUnknownSession, "Unknown upload session " + sid);
    return found->second;
}

json::value Operator::propfind(const json::object& params)
{
    std::string sid, name;
    if (!splitUploadPath(stringMember(params, "uri"), sid, name, false))
        refuse(kInvalidParams, "\"uri\" is not /direct_upload/<session>/<file>");
    UploadSession& session = openSession(json::object{{"id", sid}}, "id");
    const auto file = session.files.find(name);
    return json::object{{"len", file == session.files.end() ? 0 : file->second.size()}};
}

json::value Operator::sessionState(const json::object& params)
{
    UploadSession& session = openSession(params, "id");
    std::set<std::tuple<std::string, std::uint64_t, std::string>> held, named;
    json::array files;
    for (const auto& [name, bytes] : session.files) {
        const std::string sha1 = sha1Hex(bytes);
        held.insert({name, bytes.size(), sha1});
        files.push_back(json::object{{"name", name}, {"sz", bytes.size()}, {"sha1", sha1}});
    }
    for (const json::value& entry : arrayMember(params, "files")) {
        const auto* file = entry.if_object();
        const auto* name = file ? file->if_contains("name") : nullptr;
        const auto* size = file ? file->if_contains("sz") : nullptr;
        const auto* sha1 = file ? file->if_contains("sha1") : nullptr;
        if (!name || !name->is_string() || !size || !size->is_number() || !sha1 || !sha1->is_string())
            refuse(kInvalidParams, "a file entry is not {\"name\", \"sz\", \"sha1\"}");
        named.insert({std::string(name->as_string()), size->to_number<std::uint64_t>(), std::string(sha1->as_string())});
    }
    session.confirmed = !held.empty() && held == named;
    return json::object{{"result", "OK"}, {"files", files}};
}

json::value Operator::endSession(const json::object& params)
{
    UploadSession& session = openSession(params, "id");
    session.ended = true;
    if (const auto* discard = params.if_contains("discard"); discard && *discard == json::value(true)) {
        session.discarded = true;
        session.files.clear();
    } else if (session.confirmed) {
        acceptUpload(session);
    }
    return json::object{{"ok", true}};
}

void Operator::acceptUpload(UploadSession& session)
{
    for (const auto& [name, bytes] : session.files) {
        if (!paths_.store.empty())
            writeFileAtomic(paths_.store / session.id / name, bytes);
        try {
            session.mailingId = readContainer(bytes).mailingId;
            if (autoAccept_)
                status_[session.mailingId] = StatusEntry{3, "Accepted", clockNow()};
        } catch (const std::exception& e) {
            session.containerError = e.what();
        }
    }
}

json::value Operator::vlStatus(const json::object& params)
{
    json::array answers;
    for (const json::value& vlid : arrayMember(params, "vlids")) {
        if (!vlid.is_string())
            refuse(kInvalidParams, "\"vlids\" holds a value that is not a string");
        const auto found = status_.find(std::string(vlid.as_string()));
        if (found == status_.end())
            continue;
        answers.push_back(json::object{{"vlid", vlid},
                                       {"status_code", found->second.code},
                                       {"status", found->second.text},
                                       {"received", found->second.received}});
    }
    return json::object{{"vlids", answers}};
}

int Operator::beginUpload(const std::string& sid, const std::string& name, std::uint64_t from)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = sessions_.find(sid);
    if (found == sessions_.end() || found->second.ended)
        return 409;
    if (!safeFileName(name))
        return 400;
    std::string& held = found->second.files[name];
    if (from > held.size())
        return 409;
    held.resize(from);
    found->second.confirmed = false;
    return 0;
}

void Operator::appendUpload(const std::string& sid, const std::string& name, const char* data, std::size_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = sessions_.find(sid);
    if (found != sessions_.end())
        found->second.files[name].append(data, size);
}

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

std::optional<NodeIdentity> Operator::node() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return node_;
}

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

std::int64_t Operator::clockNow() const
{
    if (clock_)
        return clock_();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Operator::setTree(json::array nodes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tree_ = std::move(nodes);
}

json::array Operator::tree() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tree_;
}

void Operator::setCodeRule(const std::string& code, CodeRule rule)
{
    std::lock_guard<std::mutex> lock(mutex_);
    codes_[code] = rule;
}

void Operator::setRegisterReconfig(std::optional<json::object> reconfig)
{
    std::lock_guard<std::mutex> lock(mutex_);
    registerReconfig_ = std::move(reconfig);
}

void Operator::setSessionReconfig(json::value reconfig)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sessionReconfig_ = std::move(reconfig);
}

void Operator::setDefaultEmail(std::string email)
{
    std::lock_guard<std::mutex> lock(mutex_);
    defaultEmail_ = std::move(email);
}

void Operator::setPrice(json::value result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    price_ = std::move(result);
}

void Operator::setCfgIds(json::value result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cfgIds_ = std::move(result);
}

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

std::map<std::string, StatusEntry> Operator::statusTable() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void Operator::setAutoAccept(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    autoAccept_ = on;
}

std::vector<UploadSession> Operator::sessions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<UploadSession> all;
    for (const auto& entry : sessions_)
        all.push_back(entry.second);
    return all;
}

std::vector<ConfigChange> Operator::configChanges() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
}

std::vector<json::object> Operator::userRegistrations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return users_;
}

} // namespace vlopsim
