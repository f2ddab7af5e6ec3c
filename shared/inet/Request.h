#pragma once

#include "shared/foundation/Json.h"
#include "shared/inet/ThreadInet.h"

#include <chrono>
#include <functional>
#include <istream>
#include <sstream>
#include <string>
#include <utility>

namespace Inet {

// One exchange with a server, run synchronously with make() on the calling thread's
// handle (ThreadInet::inst(), set up with init() beforehand), then read. The sequence is
// prepare, trace, execute, cleanup; cleanup runs on every way out.
//
// The response body collects in a stream that is never cleared: after a retried upload it
// holds the bodies of all attempts one after the other.
class RequestI {
public:
    // The member of a JSON-RPC reply that carries an error.
    static const std::string ERR_FLD_NAME;

    RequestI(const RequestI&) = delete;
    RequestI& operator=(const RequestI&) = delete;
    virtual ~RequestI();

    // The bounds of one exchange. The defaults are the handle's own (ThreadInet.h):
    // connecting within 30 s, no total deadline, and a transfer slower than 1 byte/s for
    // 60 s fails. A zero deadline means none; an upload applies it to each attempt.
    struct Limits {
        std::chrono::milliseconds connectTimeout{std::chrono::seconds(kConnectTimeoutSecs)};
        std::chrono::milliseconds deadline{0};
        long lowSpeedBytes = kLowSpeedLimitBytes;
        std::chrono::seconds lowSpeedTime{kLowSpeedTimeSecs};
    };
    void setLimits(const Limits& limits) { limits_ = limits; }
    const Limits& limits() const { return limits_; }

    // Asked often while the exchange runs and about once a second while it waits for the
    // server; true gives the exchange up (make throws Inet::Exc). Uploads stop through
    // their progress callback instead.
    using StopHook = std::function<bool()>;
    void setStopHook(StopHook stop) { stop_ = std::move(stop); }

    // Returns when the server answered with a status from 200 to 299 (for SMTP: the last
    // reply code); otherwise throws Inet::Exc (a passed limit: libcurl's time-out, -28).
    void make();

    std::istream& response() { return response_; }
    std::string strResponse() const { return response_.str(); }

    // The reply's "error" member as text: a string as it stands, an object as compact
    // JSON, anything else (or no member) as the empty text, which means success.
    static std::string jRPCRespError(const json::Object& reply);

protected:
    explicit RequestI(std::string url) : url(std::move(url)) {}

    virtual const char* reqType() const = 0;
    virtual const std::string& reqParams() const;
    virtual void prepare(ThreadInet& inet);
    virtual void execute(ThreadInet& inet);
    virtual void cleanup(ThreadInet& inet);

    std::string url;
    std::stringstream response_;

private:
    static std::size_t curlWriteCallback(char* data, std::size_t size, std::size_t count, void* userp);
    static void applyLimits(ThreadInet& inet, const Limits& limits);
    static int curlStopCallback(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    Limits limits_;
    StopHook stop_;
};

// A GET with URL-encoded query arguments.
class GetRequest : public RequestI {
public:
    explicit GetRequest(std::string url) : RequestI(std::move(url)) {}
    GetRequest(std::string url, std::pair<std::string, std::string> arg);

    // Appends "?key=value" (or "&key=value"), both parts URL-encoded on this thread's
    // handle.
    void addArg(std::pair<std::string, std::string> arg);

protected:
    const char* reqType() const override { return "GET"; }
    void prepare(ThreadInet& inet) override;

private:
    std::string query_;
};

// A WebDAV PROPFIND.
class PropFindRequest : public RequestI {
public:
    explicit PropFindRequest(std::string url) : RequestI(std::move(url)) {}

protected:
    const char* reqType() const override { return "PROPFIND"; }
    void prepare(ThreadInet& inet) override;
    void cleanup(ThreadInet& inet) override;
};

// A POST of a JSON object (every JSON-RPC call to the operator's server).
class PostRequest : public RequestI {
public:
    PostRequest(std::string url, const json::Object& body);

protected:
    const char* reqType() const override { return "POST"; }
    const std::string& reqParams() const override { return body_; }
    void prepare(ThreadInet& inet) override;
    void cleanup(ThreadInet& inet) override;

private:
    std::string body_;
};

// The JSON-RPC request envelope: "json_rpc" "2.0", "id" 1, the method and its params.
json::Object jsonRpcEnvelope(const std::string& method, const json::Object& params);

} // namespace Inet
