#pragma once

// The simulated operator: the state both sites share and the JSON-RPC calls a service
// makes (enrolment, configuration, price and code look-ups, upload sessions, mailing
// status). Thread-safe; the HTTP front end (OpSim) calls it from its network thread, tests
// and the /__sim/* control from any thread.
#include "tools/vlopsim/ContainerReader.h"
#include "tools/vlopsim/NodeKey.h"
#include "tools/vlopsim/RunningSha1.h"

#include <boost/filesystem/path.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vlopsim {

// Seconds since 1970; the simulator's clock for token times and "received".
using Clock = std::function<std::int64_t()>;

// What a JSON-RPC call answers with: throwing RpcError puts its value under "error".
struct RpcError {
    boost::json::value error;
};

// The node identity issued by the latest enrolment.
struct NodeIdentity {
    std::int64_t nodeId = 0;
    std::int64_t keyId = 0;
    NodeKeyPair key;
};

// How register_svc and register_user treat an enrolment code. Codes without a rule are
// accepted.
enum class CodeRule {
    Accept,
    NeedsAccount,  // refused with error code -29905 unless the call names an account
    Refuse,        // refused as unknown
};

// One mailing in the status table (get_vl_status).
struct StatusEntry {
    int code = 3;
    std::string text = "Accepted";
    std::int64_t received = 0;  // seconds since 1970
};

// One upload session (get_session ... end_session).
struct UploadSession {
    std::string id;
    int site = 0;
    std::map<std::string, std::string> files;  // file name (decoded) -> bytes held
    bool confirmed = false;  // session_state named exactly what the session holds
    bool ended = false;
    bool discarded = false;
    std::string mailingId;       // read from the container at the end of a confirmed session
    std::string containerError;  // why the container could not be read
};

// One vl_cfg_change call as received.
struct ConfigChange {
    int site = 0;
    boost::json::object node;
    std::int64_t time = 0;
};

// The outcome of checking a call's token; `text` is the decrypted token when it could be
// decrypted.
struct TokenCheck {
    std::string text;
    std::string error;  // empty when the token passed
};

class Operator {
public:
    // JSON-RPC error codes the simulated operator answers with.
    static constexpr int kNeedsAccount = -29905;
    static constexpr int kMethodNotFound = -32601;
    static constexpr int kInvalidParams = -32602;
    static constexpr int kTokenRefused = -32001;
    static constexpr int kUnknownSession = -32002;
    static constexpr int kRefused = -32003;
    static constexpr std::int64_t kTokenWindow = 300;  // seconds either side of the clock

    struct Paths {
        boost::filesystem::path store;   // each confirmed upload as <store>/<sid>/<name>
        boost::filesystem::path keyDir;  // node.key, node.pub, node.json at each enrolment
    };

    explicit Operator(Clock clock = {}, Paths paths = {});
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    // One JSON-RPC call. `internal` is true for POSTs to internal/rpc, where only
    // vl_cfgid_find and regcode_root live (and the other calls do not). Throws RpcError
    // for an error answer; false means that the method is none of the operator's.
    bool call(int site, bool internal, const std::string& method, const boost::json::object& params,
              boost::json::value& result);

    // The check the call would make of the params' "token" (for the journal), or nothing
    // when the params carry none.
    std::optional<TokenCheck> inspectToken(const std::string& method, const boost::json::object& params) const;

    // Resumable upload into a session. begin answers the HTTP status that refuses the
    // PUT (409 for an unknown or ended session, or a start beyond the bytes held), or 0
    // and keeps the first `from` bytes.
    int beginUpload(const std::string& sid, const std::string& name, std::uint64_t from);
    void appendUpload(const std::string& sid, const std::string& name, const char* data, std::size_t size);

    // Control.
    void setClock(Clock clock);
    std::int64_t now() const;
    void setTree(boost::json::array nodes);
    boost::json::array tree() const;
    void setCodeRule(const std::string& code, CodeRule rule);
    void setRegisterReconfig(std::optional<boost::json::object> reconfig);
    void setSessionReconfig(boost::json::value reconfig);
    void setDefaultEmail(std::string email);
    void setPrice(boost::json::value result);
    void setCfgIds(boost::json::value result);
    void setRegCode(std::int64_t code);
    void setStatus(const std::string& vlid, StatusEntry entry);
    void removeStatus(const std::string& vlid);
    std::map<std::string, StatusEntry> statusTable() const;
    void setAutoAccept(bool on);
    // Issues a fresh node identity as register_svc does (keeping the node id when one was
    // issued before).
    NodeIdentity enrol();
    std::optional<NodeIdentity> node() const;
    std::vector<UploadSession> sessions() const;
    std::vector<ConfigChange> configChanges() const;
    std::vector<boost::json::object> userRegistrations() const;

private:
    boost::json::value registerSvc(const boost::json::object& params);
    boost::json::value registerUser(const boost::json::object& params);
    boost::json::value cfg(const boost::json::object& params);
    boost::json::value cfgChange(int site, const boost::json::object& params);
    boost::json::value getSession(int site);
    boost::json::value propfind(const boost::json::object& params);
    boost::json::value sessionState(const boost::json::object& params);
    boost::json::value endSession(const boost::json::object& params);
    boost::json::value vlStatus(const boost::json::object& params);
    // One member set or read under the mutex.
    template <class T>
    void assign(T& member, T value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        member = std::move(value);
    }
    template <class T>
    T copy(const T& member) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return member;
    }

    static boost::json::array demoTree();
    boost::json::value defaultCfgIds() const;  // mutex held
    std::int64_t clockNow() const;
    TokenCheck checkToken(const std::string& method, const boost::json::object& params) const;
    void checkCode(const boost::json::object& params) const;
    NodeIdentity enrolLocked();
    void writeKeyFiles(const NodeIdentity& node) const;
    void acceptUpload(UploadSession& session);
    std::string newSessionId();
    UploadSession& openSession(const boost::json::object& params, const char* member);
    std::string sha1Of(const UploadSession& session, const std::string& name, const std::string& bytes) const;  // mutex held

    mutable std::mutex mutex_;
    Clock clock_;
    Paths paths_;
    boost::json::array tree_;
    std::map<std::string, CodeRule> codes_;
    std::optional<boost::json::object> registerReconfig_;
    boost::json::value sessionReconfig_;
    std::string defaultEmail_ = "demo@example.com";
    boost::json::value price_;
    std::optional<boost::json::value> cfgIds_;
    std::int64_t regCode_ = 0;
    std::int64_t nextRegCode_ = 100001;
    std::map<std::string, StatusEntry> status_;
    bool autoAccept_ = true;
    std::optional<NodeIdentity> node_;
    std::int64_t nextNodeId_ = 1001;
    std::int64_t nextKeyId_ = 1;
    std::map<std::string, UploadSession> sessions_;
    // (session, file) -> the digest of what the file holds, kept as its bytes arrive.
    std::map<std::pair<std::string, std::string>, RunningSha1> uploadDigests_;
    std::uint64_t nextSession_ = 1;
    std::mt19937_64 random_{std::random_device{}()};
    std::vector<ConfigChange> changes_;
    std::vector<boost::json::object> users_;
};

} // namespace vlopsim
