#pragma once

// vlopsim::OpSim, the operator-server simulator for tests, benchmarks and the demo.
//
// What it serves, on 127.0.0.1 only, at ephemeral ports:
// - `Options::sites` HTTP(S) sites (the operator's primary and secondary address) that
//   share one Operator state, each with its own fault queue and down switch;
// - JSON-RPC on POSTs to any path ending in "jsonrpc" (the public calls) and to
//   "internal/rpc" (vl_cfgid_find, regcode_root); a request is {"method", "params", "id"}
//   (the service spells the version member "json_rpc"; it is not checked);
// - the operator's calls (see Operator.h) with an honest default, which a test replaces
//   per method with a scripted reply (scriptReply) or its own handler (addMethod);
// - PUT /direct_upload/<session>/<url-encoded name> into an upload session, resumed with
//   "Content-Range: bytes P-<size>/<size>"; any other PUT <path> is kept under its path
//   and GET <path>?position answers {"position": <bytes held>};
// - /__sim/* JSON control (docs/vlopsim-control.md) on every site and, with
//   `Options::controlListener`, on a port of its own that no site switch touches;
// - optionally an SMTP sink.
//
// Faults are scripted per site; a fault with a `target` waits in its queue until a request
// of that JSON-RPC method (or a "PUT") arrives and lets every other request pass.
//
// Every request is kept in journal(); JSON-RPC calls also record their site, method,
// params (with the raw token) and the decrypted token or why it was refused.
//
// All network work runs on one internal thread; every member may be called from any
// thread. The destructor stops the server and joins the thread.
#include "tools/vlopsim/Operator.h"
#include "tools/vlopsim/TestCa.h"

#include <boost/filesystem/path.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlopsim {

// A JSON-RPC method: params in, result out. Throwing RpcError answers with its error
// value; any other exception answers with an error object holding its text.
using RpcMethod = std::function<boost::json::value(const boost::json::object& params)>;

// One scripted misbehaviour. Without a target it is used up by the next request that
// reaches its site; with one, by the next request of that JSON-RPC method or, for "PUT",
// by the next PUT.
struct Fault {
    enum class Kind {
        Refuse,          // close the connection without an answer
        Status,          // answer with `status` and `body`
        NonJson,         // answer 200 with a body that is not JSON
        RpcErrorString,  // answer a JSON-RPC call with "error": body (a string)
        RpcErrorObject,  // answer a JSON-RPC call with "error": {"code": status, "message": body}
        Delay,           // wait `delay`, then answer normally
        Hold,            // wait until releaseHeld() (at most `delay`), then answer normally
        CutPut,          // store `cutAfter` bytes of a PUT body, then drop the connection
    };
    Kind kind = Kind::Refuse;
    int status = 0;
    std::string body{};
    std::chrono::milliseconds delay{0};
    std::uint64_t cutAfter = 0;
    std::string target{};  // "" (any request), a JSON-RPC method name, or "PUT"
};

// One request as the server saw it.
struct JournalEntry {
    std::uint64_t connection = 0;  // numbered in accept order, from 1
    std::string method;            // the HTTP verb
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;                            // PUT bodies are not kept (see bodySize)
    std::uint64_t bodySize = 0;
    int site = 0;
    std::string rpcMethod;            // the JSON-RPC method; empty for other requests
    boost::json::value params{};      // the JSON-RPC params as sent, raw token included
    std::string token;                // the raw "token" param, empty without one
    std::string tokenText;            // the decrypted token, when it could be decrypted
    std::string tokenError;           // why the token was refused; empty when it passed
};

// One message the SMTP sink accepted.
struct MailRecord {
    std::string from;
    std::vector<std::string> recipients;
    std::string data;  // the message as sent, dot-stuffing undone, without the final "."
    std::string authUser;  // empty without a login
    bool tls = false;
};

class OpSim {
public:
    struct Options {
        std::optional<TlsFiles> tls{};  // HTTPS (and STARTTLS) with these files
        bool smtp = false;
        bool smtpStartTls = false;  // offer STARTTLS (needs tls)
        std::string smtpUser{};       // when set, MAIL needs AUTH with these credentials
        std::string smtpPass{};
        bool keepUploads = true;  // false: count bytes of plain PUTs without keeping them
        int sites = 1;            // 1 or 2
        Clock clock{};            // seconds since 1970; the system clock when empty
        bool controlListener = false;         // serve /__sim/* on a port of its own too
        boost::filesystem::path store{};      // each confirmed upload as <store>/<sid>/<name>
        boost::filesystem::path keyDir{};     // node.key, node.pub, node.json per enrolment
        boost::filesystem::path journalFile{};  // one JSON line per request, flushed
    };

    explicit OpSim(Options options);
    ~OpSim();
    OpSim(const OpSim&) = delete;
    OpSim& operator=(const OpSim&) = delete;

    int sites() const;
    std::uint16_t port(int site = 0) const;
    std::uint16_t smtpPort() const;
    std::uint16_t controlPort() const;  // 0 without Options::controlListener
    // "http://127.0.0.1:<port>/" (https with TLS).
    std::string baseUrl(int site = 0) const;

    // Replaces an operator call, or adds a method, on every site.
    void addMethod(const std::string& name, RpcMethod method);
    void removeMethod(const std::string& name);
    // Answers every call of `method` with `reply` ({"result": ...} or {"error": ...})
    // until cleared; takes precedence over handlers and the operator.
    void scriptReply(const std::string& method, boost::json::object reply);
    void clearReply(const std::string& method);

    void pushFault(Fault fault, int site = 0);
    std::size_t pendingFaults(int site = 0) const;
    // Drops the faults of the site that no request has met yet.
    void clearFaults(int site = 0);
    // A down site refuses connections and drops the open ones; up again on its old port.
    void setSiteDown(int site, bool down);
    // Lets every held request go on.
    void releaseHeld();
    // Number of requests waiting in a Hold fault.
    std::size_t heldCount() const;

    // The operator's state and calls (tree, codes, status table, sessions, node, clock).
    Operator& op();

    std::vector<JournalEntry> journal() const;
    void clearJournal();
    // A plain PUT's bytes and size by path (uploads into sessions: op().sessions()).
    std::string uploaded(const std::string& path) const;
    std::uint64_t uploadedSize(const std::string& path) const;

    std::vector<MailRecord> mails() const;
    // Every line the SMTP clients sent, in order, sessions one after another.
    std::string smtpTranscript() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlopsim
