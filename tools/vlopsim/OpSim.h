#pragma once

#include "tools/vlopsim/TestCa.h"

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

struct RpcError {
    boost::json::value error;
};

// One scripted misbehaviour, used up by the next request that reaches the server.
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
};

// One request as the server saw it.
struct JournalEntry {
    std::uint64_t connection = 0;  // numbered in accept order, from 1
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;                            // PUT bodies are not kept (see bodySize)
    std::uint64_t bodySize = 0;
};

// One message the SMTP sink accepted.
struct MailRecord {
    std::string from;
    std::vector<std::string> recipients;
    std::string data;  // the message as sent, dot-stuffing undone, without the final "."
    std::string authUser;  // empty without a login
    bool tls = false;
};

// The operator-server simulator: HTTP or HTTPS on 127.0.0.1 with a JSON-RPC dispatcher
// (POST to any path ending in "jsonrpc"), resumable PUT uploads and their positions, and
// an optional SMTP sink. It binds port 0 and reports the ports it got. All network work
// runs on one internal thread; every member may be called from any thread. The
// destructor stops the server and joins the thread.
//
// PUT <path> stores the body; with "Content-Range: bytes <from>-<to>/<size>" it keeps the
// first <from> bytes held and appends. GET <path>?position answers {"position": <bytes
// held>}.
class OpSim {
public:
    struct Options {
        std::optional<TlsFiles> tls{};  // HTTPS (and STARTTLS) with these files
        bool smtp = false;
        bool smtpStartTls = false;  // offer STARTTLS (needs tls)
        std::string smtpUser{};       // when set, MAIL needs AUTH with these credentials
        std::string smtpPass{};
        bool keepUploads = true;  // false: count uploaded bytes without keeping them
    };

    explicit OpSim(Options options);
    ~OpSim();
    OpSim(const OpSim&) = delete;
    OpSim& operator=(const OpSim&) = delete;

    std::uint16_t port() const;
    std::uint16_t smtpPort() const;
    // "http://127.0.0.1:<port>/" (https with TLS).
    std::string baseUrl() const;

    void addMethod(const std::string& name, RpcMethod method);
    void pushFault(Fault fault);
    // Lets every held request go on.
    void releaseHeld();
    // Number of requests waiting in a Hold fault.
    std::size_t heldCount() const;

    std::vector<JournalEntry> journal() const;
    void clearJournal();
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
