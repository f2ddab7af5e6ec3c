/*
 * Serves one client connection as a coroutine, plain or over TLS, until it closes. Each turn of
 * serveStream reads a header, streams the body into an upload store or the journal entry, takes
 * the fault planned for the request, records the entry, and then answers as the fault or the kind
 * of request demands. PUT bytes pass through beginPut once and then appendPut for each chunk.
 * Upload sizes, kept uploads and the count of held answers are touched under sim.mutex, which is
 * released before each co_await.
 */
#include "tools/vlopsim/OpSimImpl.h"
#include "tools/vlopsim/RpcDispatch.h"
#include "tools/vlopsim/SimControl.h"
#include "tools/vlopsim/UploadPath.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/json.hpp>

#include <array>
#include <cstdio>

namespace vlopsim {

namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;

namespace {

// Caps the body text kept in a request's entry at 1 MiB; later bytes are still read and counted in
// bodySize, but dropped. Upload bytes do not go there.
constexpr std::size_t kKeptBodyLimit = 1 << 20;
constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr auto kMaxHold = std::chrono::seconds(60);
constexpr const char* kInternalRpcSuffix = "/internal/rpc";

struct Answer {
    http::status status = http::status::ok;
    std::string body;
    std::string contentType = "application/json";
};

// How long a Delay or Hold fault keeps the answer back.
std::chrono::milliseconds waitOf(const Fault& fault)
{
    if (fault.kind == Fault::Kind::Delay)
        return fault.delay;
    // A Hold is capped and a Delay is not: a Hold of 5 s stays 5 s, one of 90 s becomes 60 s, and
    // one without a delay lasts the full 60 s.
    return fault.delay.count() > 0 ? std::min<std::chrono::milliseconds>(fault.delay, kMaxHold) : kMaxHold;
}

// Parses "bytes <from>-<to>/<size>"; false when the header is malformed.
bool parseContentRange(const std::string& value, std::uint64_t& from)
{
    unsigned long long a = 0, b = 0, c = 0;
    if (std::sscanf(value.c_str(), "bytes %llu-%llu/%llu", &a, &b, &c) != 3)
        return false;
    from = a;
    return true;
}

// Keeps the connection in its site's set while it lives, so that a site going down can
// drop it.
class SiteMembership {
public:
    SiteMembership(OpSim::Impl& sim, int site, tcp::socket& socket) : sim_(sim), socket_(&socket)
    {
        // A control connection belongs to no site: site_ stays null and the destructor has nothing
        // to remove.
        if (site != kControlSite) {
            site_ = &sim.site(site);
            site_->sockets.insert(socket_);
        }
    }
    ~SiteMembership()
    {
        if (site_ && !sim_.stopping)
            site_->sockets.erase(socket_);
    }
    // Not copyable, because the end of a copy would take the socket out of the set while the
    // connection still lives.
    SiteMembership(const SiteMembership&) = delete;
    SiteMembership& operator=(const SiteMembership&) = delete;

private:
    OpSim::Impl& sim_;
    tcp::socket* socket_;
    Site* site_ = nullptr;
};

template <class Stream>
asio::awaitable<void> writeAnswer(Stream& stream, Answer answer, bool closeAfter)
{
    // The response stays in this coroutine's frame, so it outlives the asynchronous write that
    // refers to it.
    http::response<http::string_body> response(answer.status, 11);
    response.set(http::field::server, "vlopsim");
    response.set(http::field::content_type, answer.contentType);
    response.body() = std::move(answer.body);
    response.keep_alive(!closeAfter);
    // prepare_payload adds the Content-Length. An empty 404 thus says 0, and a client on a kept
    // connection knows that the answer is complete; 1xx, 204 and 304 have no body to announce.
    if (answer.status != http::status::no_content && answer.status != http::status::not_modified &&
        static_cast<int>(answer.status) >= 200)
        response.prepare_payload();
    co_await http::async_write(stream, response, asio::use_awaitable);
}

// Where the bytes of a PUT go: an upload session's file, or the plain store by path.
struct PutTarget {
    bool session = false;
    std::string sid;
    std::string name;
    std::string path;
};

void appendPut(OpSim::Impl& sim, const PutTarget& put, const char* data, std::size_t size)
{
    if (put.session) {
        sim.op.appendUpload(put.sid, put.name, data, size);
        return;
    }
    std::lock_guard<std::mutex> lock(sim.mutex);
    // Counted even when the bytes are not kept, since the "?position" answer is read from here.
    sim.uploadSizes[put.path] += size;
    if (sim.options.keepUploads)
        sim.uploads[put.path].append(data, size);
}

// Keeps the first `from` bytes held for the PUT; a non-zero status refuses it.
int beginPut(OpSim::Impl& sim, const PutTarget& put, std::uint64_t from)
{
    if (put.session)
        return sim.op.beginUpload(put.sid, put.name, from);
    std::lock_guard<std::mutex> lock(sim.mutex);
    auto& held = sim.uploadSizes[put.path];
    // A resume can keep no more than is held: with 300 bytes held, from = 500 leaves 300, from =
    // 100 leaves 100 and from = 0 starts afresh. A path seen for the first time starts with 0. The
    // kept bytes are cut to the same length, so that size and content stay in step.
    held = std::min(from, held);
    if (sim.options.keepUploads)
        sim.uploads[put.path].resize(held);
    return 0;
}

template <class Stream>
asio::awaitable<void> serveStream(OpSim::Impl& sim, Stream& stream, std::uint64_t connection, int site)
{
    beast::flat_buffer buffer;
    std::array<char, 64 * 1024> chunk;
    // Beast reads no more than the buffer's spare capacity (at least 512 bytes) per call:
    // an unreserved buffer turns a large upload into hundreds of thousands of 512-byte
    // reads, and the simulator, not the client, sets the pace.
    buffer.reserve(chunk.size());
    for (;;) {
        http::request_parser<http::buffer_body> parser;
        // Beast limits request bodies to 1 MiB by default, which a larger upload would exceed.
        parser.body_limit(boost::none);
        // The deadline stays in force for the stream's later operations and is not renewed in the
        // body loop, so it covers the header, the body and the answer.
        beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
        co_await http::async_read_header(stream, buffer, parser, asio::use_awaitable);
        auto& head = parser.get();

        JournalEntry entry;
        entry.connection = connection;
        entry.site = site;
        entry.method = std::string(head.method_string());
        entry.target = std::string(head.target());
        // Header names are case-insensitive in HTTP; the lookups of "content-range" and "expect"
        // below rely on the lower case. Of a repeated header the last value stays.
        for (const auto& field : head)
            entry.headers[boost::algorithm::to_lower_copy(std::string(field.name_string()))] =
                std::string(field.value());
        const bool isPut = head.method() == http::verb::put;
        // Without a query find gives npos, and substr then keeps the whole target.
        const std::string path = entry.target.substr(0, entry.target.find('?'));
        const bool keepAlive = head.keep_alive();
        const bool control = boost::starts_with(path, kControlPrefix);

        // A PUT takes its fault before the body, because a cut must be known while the bytes
        // arrive. Other requests take theirs later, once the RPC method is parsed.
        std::optional<Fault> fault = isPut && !control ? sim.takeFault(site, "PUT") : std::nullopt;
        // Without a cut the limit is the largest 64-bit number, which no body reaches.
        std::uint64_t cutAfter = fault && fault->kind == Fault::Kind::CutPut ? fault->cutAfter : ~std::uint64_t(0);

        // A PUT first drops what lies past the resume point, then grows as bytes arrive.
        PutTarget put;
        if (isPut && !control) {
            put.path = path;
            put.session = splitUploadPath(path, put.sid, put.name, true);
            // An upload path that does not split into its parts is refused here instead of falling
            // through to the store by path. The unread body forces the connection to close.
            if (boost::starts_with(path, "/direct_upload/") && !put.session) {
                sim.record(entry);
                Answer refusal{http::status::bad_request, "", "text/plain"};
                co_await writeAnswer(stream, std::move(refusal), true);
                co_return;
            }
            std::uint64_t from = 0;
            auto range = entry.headers.find("content-range");
            // A malformed Content-Range counts as none: the upload starts over at byte 0.
            if (range != entry.headers.end() && !parseContentRange(range->second, from))
                from = 0;
            if (const int refused = beginPut(sim, put, from)) {
                // The body is not read: the connection ends with the answer.
                sim.record(entry);
                Answer refusal{static_cast<http::status>(refused), "", "text/plain"};
                co_await writeAnswer(stream, std::move(refusal), true);
                co_return;
            }
        }
        // The client may hold its body back until this interim answer, so it must go out before
        // the first body read; it follows beginPut so that a refused upload is not invited to
        // send.
        if (auto expect = entry.headers.find("expect");
            expect != entry.headers.end() && boost::iequals(expect->second, "100-continue")) {
            http::response<http::empty_body> goOn(http::status::continue_, 11);
            co_await http::async_write(stream, goOn, asio::use_awaitable);
        }

        bool cut = false;
        while (!parser.is_done()) {
            parser.get().body().data = chunk.data();
            parser.get().body().size = chunk.size();
            beast::error_code ec;
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            // need_buffer means that the chunk is full, not that the read failed; the next turn
            // offers the chunk again.
            if (ec && ec != http::error::need_buffer)
                throw beast::system_error(ec);
            // The parser leaves the unused room in size: with 60000 of 65536 left, 5536 bytes have
            // arrived.
            std::size_t got = chunk.size() - parser.get().body().size;
            // Trims the chunk at the cut. With cutAfter = 100000 and 65536 bytes counted, 34464
            // remain, so a full chunk is trimmed to 34464 and the loop ends. A body of exactly
            // cutAfter bytes is not cut.
            if (got > cutAfter - entry.bodySize) {
                got = static_cast<std::size_t>(cutAfter - entry.bodySize);
                cut = true;
            }
            if (isPut && !control)
                appendPut(sim, put, chunk.data(), got);
            else if (entry.body.size() < kKeptBodyLimit)
                entry.body.append(chunk.data(), std::min(got, kKeptBodyLimit - entry.body.size()));
            entry.bodySize += got;
            if (cut)
                break;
        }

        if (control || site == kControlSite) {
            // Control requests pass no fault and stay out of the journal; the control
            // port serves nothing else.
            Answer answer{http::status::not_found, "", "text/plain"};
            if (control) {
                const ControlAnswer done = handleControl(sim.owner, entry.method, path, entry.body);
                answer = Answer{static_cast<http::status>(done.status), done.body};
            }
            co_await writeAnswer(stream, std::move(answer), !keepAlive);
            if (!keepAlive)
                co_return;
            continue;
        }

        const bool internal = boost::ends_with(path, kInternalRpcSuffix);
        const bool isRpc = head.method() == http::verb::post && (internal || boost::ends_with(path, "jsonrpc"));
        RpcRequest rpc;
        if (isRpc) {
            rpc = parseRpc(entry.body);
            entry.rpcMethod = rpc.method;
            entry.params = rpc.params;
            if (const auto* token = rpc.params.if_contains("token"); token && token->is_string())
                entry.token = std::string(token->as_string());
            // Done before the entry is recorded, so that the journal shows the outcome of the
            // token check.
            if (auto check = sim.op.inspectToken(rpc.method, rpc.params)) {
                entry.tokenText = check->text;
                entry.tokenError = check->error;
            }
        }
        if (!isPut)
            fault = sim.takeFault(site, entry.rpcMethod);
        // Recorded before any wait or answer, so a refused or held request is in the journal while
        // its client still waits.
        sim.record(entry);
        if (cut || (fault && fault->kind == Fault::Kind::Refuse))
            co_return;  // the socket closes with the frame

        if (fault && (fault->kind == Fault::Kind::Delay || fault->kind == Fault::Kind::Hold)) {
            asio::steady_timer timer(stream.get_executor());
            timer.expires_after(waitOf(*fault));
            const bool hold = fault->kind == Fault::Kind::Hold;
            if (hold) {
                // The list points to a timer in this frame, so the entry must be removed before
                // the block ends. redirect_error turns a cancelled wait into an error code, which
                // lets the removal below run.
                sim.held.push_back(&timer);
                std::lock_guard<std::mutex> lock(sim.mutex);
                ++sim.heldCount;
            }
            beast::error_code ec;
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (hold) {
                sim.held.remove(&timer);
                std::lock_guard<std::mutex> lock(sim.mutex);
                --sim.heldCount;
            }
            // The wait was the whole fault; from here the request is answered as usual.
            fault.reset();
        }

        Answer answer;
        bool closeAfter = !keepAlive;
        if (fault && fault->kind == Fault::Kind::Status) {
            // 1xx, 204 and 304 carry no body; a lone 1xx is not a final answer, so the
            // connection ends after it.
            const int code = fault->status;
            const bool bodiless = code < 200 || code == 204 || code == 304;
            answer = {static_cast<http::status>(code), bodiless ? std::string() : fault->body, "text/plain"};
            closeAfter = closeAfter || code < 200;
        } else if (fault && fault->kind == Fault::Kind::NonJson) {
            answer = {http::status::ok, fault->body.empty() ? "<html>not json</html>" : fault->body, "text/html"};
        } else if (isRpc) {
            // A fault not dealt with above goes along, for the dispatcher to consider.
            const RpcAnswer rpcAnswer = dispatchRpc(sim, site, internal, rpc, fault);
            answer = {static_cast<http::status>(rpcAnswer.status), rpcAnswer.body};
        } else if (isPut) {
            answer = {http::status::created, ""};
        } else if (head.method() == http::verb::get && boost::ends_with(entry.target, "?position")) {
            // Looked up by the path without its query, the key under which the plain store counts.
            // An unknown path reports 0. This branch must precede the general GET below, which
            // would otherwise take the request.
            std::lock_guard<std::mutex> lock(sim.mutex);
            auto found = sim.uploadSizes.find(path);
            const std::uint64_t held = found == sim.uploadSizes.end() ? 0 : found->second;
            answer.body = json::serialize(json::object{{"position", held}});
        } else if (head.method() == http::verb::get) {
            answer.body = R"({"ok":true})";
        } else {
            answer = {http::status::method_not_allowed, "", "text/plain"};
        }
        co_await writeAnswer(stream, std::move(answer), closeAfter);
        if (closeAfter)
            co_return;
    }
}

} // namespace

asio::awaitable<void> serveHttp(OpSim::Impl& sim, tcp::socket socket, std::uint64_t connection, int site)
{
    try {
        beast::tcp_stream plain(std::move(socket));
        if (!sim.tls) {
            // Declared after the stream that owns the socket, so it is destroyed first and leaves
            // the set while its pointer is still valid. The TLS branch keeps the same order.
            SiteMembership member(sim, site, plain.socket());
            co_await serveStream(sim, plain, connection, site);
            co_return;
        }
        beast::ssl_stream<beast::tcp_stream> secure(std::move(plain), *sim.tls);
        SiteMembership member(sim, site, beast::get_lowest_layer(secure).socket());
        // The handshake needs a deadline of its own, since serveStream sets one only when it
        // starts reading; without it a silent client could hold the connection open.
        beast::get_lowest_layer(secure).expires_after(kIdleTimeout);
        co_await secure.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
        co_await serveStream(sim, secure, connection, site);
    } catch (const std::exception&) {
        // A client that goes away, a failed handshake, a cut or a site going down: the
        // connection ends.
    }
}

std::string journalLine(const JournalEntry& entry)
{
    json::object headers;
    for (const auto& [name, value] : entry.headers)
        headers[name] = value;
    // Stays null when the request carried no token and the check gave no text or error. Otherwise
    // it is an object, even if both its fields are empty, which tells the two cases apart.
    json::value token = nullptr;
    if (!entry.token.empty() || !entry.tokenText.empty() || !entry.tokenError.empty())
        token = json::object{{"text", entry.tokenText}, {"error", entry.tokenError}};
    return json::serialize(json::object{{"site", entry.site},
                                        {"verb", entry.method},
                                        {"path", entry.target},
                                        {"method", entry.rpcMethod},
                                        {"params", entry.params},
                                        {"token", token},
                                        {"headers", headers},
                                        {"size", entry.bodySize}});
}

} // namespace vlopsim
