/*
 * Runs one HTTP exchange on the calling thread's libcurl handle. The request kinds here differ in
 * the options they set before the transfer and take back after it; make() runs the rest. The
 * handle outlives a request, so an option left behind would act on the next one. During the
 * transfer libcurl calls back into the request to append body bytes and, with a stop hook, to ask
 * whether to give up. Transport failures and statuses outside 200 to 299 both leave make() as Exc.
 */
#include "shared/inet/Request.h"

#include "shared/foundation/Log.h"
#include "shared/inet/Redact.h"

#include <sstream>

namespace Inet {

namespace {
// A server's answer shown in a warning is cut to this many bytes.
constexpr std::size_t kLoggedResponseLimit = 512;
} // namespace

const std::string RequestI::ERR_FLD_NAME = "error";

RequestI::~RequestI() = default;

const std::string& RequestI::reqParams() const
{
    static const std::string none;
    return none;
}

void RequestI::make()
{
    ThreadInet& inet = ThreadInet::inst();
    // Built before prepare, so options set before a throw halfway through it are taken back too.
    // The destructor swallows exceptions because one leaving it would end the program.
    struct CleanupGuard {
        RequestI& req;
        ThreadInet& inet;
        ~CleanupGuard()
        {
            try {
                req.cleanup(inet);
            } catch (...) {
                // A handle that refuses to be reset fails the next request instead.
            }
        }
    } guard{*this, inet};

    prepare(inet);
    // Traced after prepare, when a GET has already joined its query to url, and before the
    // transfer, so a failing call is logged as well.
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Internet " << reqType() << " call to \"" << redact::urlCredentials(url) << "\" "
                             << redact::jsonSecrets(reqParams()) << std::endl;
    }
    execute(inet);
}

void RequestI::prepare(ThreadInet& inet)
{
    inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_WRITEDATA, this));
    inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_WRITEFUNCTION, curlWriteCallback));
    applyLimits(inet, limits_);
    if (stop_) {
        inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_XFERINFODATA, this));
        inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_XFERINFOFUNCTION, curlStopCallback));
        // libcurl calls the progress function only while NOPROGRESS is 0; its default is 1.
        inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_NOPROGRESS, 0L));
    }
}

int RequestI::curlStopCallback(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<RequestI*>(userp)->stop_() ? 1 : 0;  // non-zero aborts the transfer
}

void RequestI::applyLimits(ThreadInet& inet, const Limits& limits)
{
    CURL* curl = inet.handle();
    // curl_easy_setopt is variadic and reads a long here, so the counts are cast; 30 s arrives as
    // 30000. A 0 means no limit for the deadline, but libcurl's own 300 s for connecting.
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count())));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count())));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count())));
}

void RequestI::execute(ThreadInet& inet)
{
    CURL* curl = inet.handle();
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()));
    // Throws only when the transfer itself fails; a 404 still gives CURLE_OK, so the status is
    // tested separately below.
    inet.chkCurlRes(curl_easy_perform(curl));
    long code = 0;
    inet.chkCurlRes(curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code));
    if (code >= 200 && code <= 299)
        return;
    {
        Log::Lock lock(LogPriority::Warning);
        // Secrets are blanked before control bytes are escaped: a line feed between a colon and
        // its value, once written as a backslash and an n, would no longer be skipped as space and
        // the value would stay visible.
        lock.logStreamLine() << "Invalid HTTP status " << code << ". Server response: \""
                             << redact::escapedPrefix(redact::jsonSecrets(response_.str()), kLoggedResponseLimit)
                             << "\"" << std::endl;
    }
    throw Exc("", static_cast<int>(code));
}

void RequestI::cleanup(ThreadInet& inet)
{
    // These pointers lead to this request, which may be destroyed before the thread's handle is
    // used again.
    inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_WRITEDATA, nullptr));
    inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_WRITEFUNCTION, nullptr));
    if (stop_) {
        inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_NOPROGRESS, 1L));
        inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_XFERINFOFUNCTION, nullptr));
        inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_XFERINFODATA, nullptr));
    }
    // The next user of the thread's handle starts from the defaults.
    applyLimits(inet, Limits{});
}

std::size_t RequestI::curlWriteCallback(char* data, std::size_t size, std::size_t count, void* userp)
{
    auto* req = static_cast<RequestI*>(userp);
    const std::size_t bytes = size * count;
    req->response_.write(data, static_cast<std::streamsize>(bytes));
    if (!req->response_) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Internet call failed to write server response!" << std::endl;
        return bytes == 0 ? 1 : 0;  // any count but bytes stops the transfer
    }
    return bytes;
}

std::string RequestI::jRPCRespError(const json::Object& reply)
{
    const json::Value error = reply[ERR_FLD_NAME];
    if (error.isString())
        return error.asString();
    if (error.isObject()) {
        std::ostringstream out;
        out << error.asObject();
        return out.str();
    }
    return std::string();
}

GetRequest::GetRequest(std::string url, std::pair<std::string, std::string> arg) : RequestI(std::move(url))
{
    addArg(std::move(arg));
}

void GetRequest::addArg(std::pair<std::string, std::string> arg)
{
    // Encoding works before init() too, as it accepts a null handle. The pair "a b", "1&2" as
    // first argument gives ?a%20b=1%262.
    const ThreadInet& inet = ThreadInet::inst();
    query_ += query_.empty() ? '?' : '&';
    query_ += inet.urlEncodeC(arg.first.data(), arg.first.size());
    query_ += '=';
    query_ += inet.urlEncodeC(arg.second.data(), arg.second.size());
}

void GetRequest::prepare(ThreadInet& inet)
{
    RequestI::prepare(inet);
    url += query_;
    query_.clear();  // a request is made once; a second make must not append it again
}

void PropFindRequest::prepare(ThreadInet& inet)
{
    RequestI::prepare(inet);
    // Replaces only the method word; the exchange still runs like a GET, without a request body.
    inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_CUSTOMREQUEST, "PROPFIND"));
}

void PropFindRequest::cleanup(ThreadInet& inet)
{
    inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_CUSTOMREQUEST, nullptr));
}

PostRequest::PostRequest(std::string url, const json::Object& body) : RequestI(std::move(url))
{
    std::ostringstream out;
    out << body;
    body_ = out.str();
}

void PostRequest::prepare(ThreadInet& inet)
{
    RequestI::prepare(inet);
    CURL* curl = inet.handle();
    // The explicit length lets the body hold zero bytes. libcurl keeps only the pointer given
    // next, so body_ must stay unchanged until the transfer ends.
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size())));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body_.c_str()));
    // Without it libcurl would announce the body as application/x-www-form-urlencoded.
    inet.appendHeader("Content-Type: application/json");
}

void PostRequest::cleanup(ThreadInet& inet)
{
    RequestI::cleanup(inet);
    inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_POSTFIELDS, nullptr));
    // Clearing the body alone leaves the handle posting: the next request on this
    // thread would go out as an empty POST.
    inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1)));
    inet.chkCurlRes(curl_easy_setopt(inet.handle(), CURLOPT_HTTPGET, 1L));
    // Drops Content-Type, which would otherwise go out with the thread's next request.
    inet.resetHeaders();
}

json::Object jsonRpcEnvelope(const std::string& method, const json::Object& params)
{
    json::Object envelope;
    envelope.setAt("json_rpc", json::Value("2.0"));
    envelope.setAt("id", json::Value(1));
    envelope.setAt("method", json::Value(method));
    envelope.setAt("params", params);
    return envelope;
}

} // namespace Inet
