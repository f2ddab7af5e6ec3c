#include "tools/vlopsim/OpSimImpl.h"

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

namespace {

constexpr std::size_t kKeptBodyLimit = 1 << 20;
constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr auto kMaxHold = std::chrono::seconds(60);

struct Answer {
    http::status status = http::status::ok;
    std::string body;
    std::string contentType = "application/json";
};

// Parses "bytes <from>-<to>/<size>"; false when the header is malformed.
bool parseContentRange(const std::string& value, std::uint64_t& from)
{
    unsigned long long a = 0, b = 0, c = 0;
    if (std::sscanf(value.c_str(), "bytes %llu-%llu/%llu", &a, &b, &c) != 3)
        return false;
    from = a;
    return true;
}

std::string rpcReply(const boost::json::value& id, const char* member, boost::json::value value)
{
    boost::json::object reply;
    reply["jsonrpc"] = "2.0";
    reply["id"] = id;
    reply[member] = std::move(value);
    return boost::json::serialize(reply);
}

Answer dispatchRpc(OpSim::Impl& sim, const std::string& body, const std::optional<Fault>& fault)
{
    boost::json::error_code ec;
    boost::json::value request = boost::json::parse(body, ec);
    if (ec || !request.is_object())
        return {http::status::bad_request, R"({"error":"request is not a JSON object"})"};
    const auto& obj = request.as_object();
    const boost::json::value id = obj.contains("id") ? obj.at("id") : boost::json::value(nullptr);
    if (fault && fault->kind == Fault::Kind::RpcErrorString)
        return {http::status::ok, rpcReply(id, "error", boost::json::value(fault->body))};
    if (fault && fault->kind == Fault::Kind::RpcErrorObject)
        return {http::status::ok,
                rpcReply(id, "error", boost::json::object{{"code", fault->status}, {"message", fault->body}})};

    const auto* methodName = obj.if_contains("method");
    RpcMethod method;
    if (methodName && methodName->is_string()) {
        std::lock_guard<std::mutex> lock(sim.mutex);
        auto found = sim.methods.find(std::string(methodName->as_string()));
        if (found != sim.methods.end())
            method = found->second;
    }
    if (!method)
        return {http::status::ok,
                rpcReply(id, "error", boost::json::object{{"code", -32601}, {"message", "Method not found"}})};
    const auto* params = obj.if_contains("params");
    static const boost::json::object noParams;
    try {
        return {http::status::ok,
                rpcReply(id, "result", method(params && params->is_object() ? params->as_object() : noParams))};
    } catch (const RpcError& e) {
        return {http::status::ok, rpcReply(id, "error", e.error)};
    } catch (const std::exception& e) {
        return {http::status::ok,
                rpcReply(id, "error", boost::json::object{{"code", -32000}, {"message", e.what()}})};
    }
}

template <class Stream>
asio::awaitable<void> serveStream(OpSim::Impl& sim, Stream& stream, std::uint64_t connection)
{
    beast::flat_buffer buffer;
    std::array<char, 64 * 1024> chunk;
    // Beast reads no more than the buffer's spare capacity (at least 512 bytes) per call:
    // an unreserved buffer turns a large upload into hundreds of thousands of 512-byte
    // reads, and the simulator, not the client, sets the pace.
    buffer.reserve(chunk.size());
    for (;;) {
        http::request_parser<http::buffer_body> parser;
        parser.body_limit(boost::none);
        beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
        co_await http::async_read_header(stream, buffer, parser, asio::use_awaitable);
        auto& head = parser.get();

        JournalEntry entry;
        entry.connection = connection;
        entry.method = std::string(head.method_string());
        entry.target = std::string(head.target());
        for (const auto& field : head)
            entry.headers[boost::algorithm::to_lower_copy(std::string(field.name_string()))] =
                std::string(field.value());
        const bool isPut = head.method() == http::verb::put;
        const std::string path = entry.target.substr(0, entry.target.find('?'));
        const bool keepAlive = head.keep_alive();

        std::optional<Fault> fault = sim.takeFault();
        std::uint64_t cutAfter = fault && fault->kind == Fault::Kind::CutPut ? fault->cutAfter : ~std::uint64_t(0);

        // A PUT first drops what lies past the resume point, then grows as bytes arrive.
        if (isPut) {
            std::uint64_t from = 0;
            auto range = entry.headers.find("content-range");
            if (range != entry.headers.end() && !parseContentRange(range->second, from))
                from = 0;
            std::lock_guard<std::mutex> lock(sim.mutex);
            auto& held = sim.uploadSizes[path];
            if (from > held)
                from = held;
            held = from;
            if (sim.options.keepUploads)
                sim.uploads[path].resize(from);
        }

        bool cut = false;
        while (!parser.is_done()) {
            parser.get().body().data = chunk.data();
            parser.get().body().size = chunk.size();
            beast::error_code ec;
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            if (ec && ec != http::error::need_buffer)
                throw beast::system_error(ec);
            std::size_t got = chunk.size() - parser.get().body().size;
            if (got > cutAfter - entry.bodySize) {
                got = static_cast<std::size_t>(cutAfter - entry.bodySize);
                cut = true;
            }
            if (isPut) {
                std::lock_guard<std::mutex> lock(sim.mutex);
                sim.uploadSizes[path] += got;
                if (sim.options.keepUploads)
                    sim.uploads[path].append(chunk.data(), got);
            } else if (entry.body.size() < kKeptBodyLimit) {
                entry.body.append(chunk.data(), std::min(got, kKeptBodyLimit - entry.body.size()));
            }
            entry.bodySize += got;
            if (cut)
                break;
        }
        {
            std::lock_guard<std::mutex> lock(sim.mutex);
            sim.journal.push_back(entry);
        }
        if (cut || (fault && fault->kind == Fault::Kind::Refuse))
            co_return;  // the socket closes with the frame

        if (fault && (fault->kind == Fault::Kind::Delay || fault->kind == Fault::Kind::Hold)) {
            asio::steady_timer timer(stream.get_executor());
            timer.expires_after(fault->kind == Fault::Kind::Delay ? fault->delay : std::min<std::chrono::milliseconds>(fault->delay.count() > 0 ? fault->delay : kMaxHold, kMaxHold));
            const bool hold = fault->kind == Fault::Kind::Hold;
            if (hold) {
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
        } else if (head.method() == http::verb::post && boost::ends_with(path, "jsonrpc")) {
            answer = dispatchRpc(sim, entry.body, fault);
        } else if (isPut) {
            answer = {http::status::created, ""};
        } else if (head.method() == http::verb::get && boost::ends_with(entry.target, "?position")) {
            std::lock_guard<std::mutex> lock(sim.mutex);
            auto found = sim.uploadSizes.find(path);
            answer.body = boost::json::serialize(
                boost::json::object{{"position", found == sim.uploadSizes.end() ? 0 : found->second}});
        } else if (head.method() == http::verb::get) {
            answer.body = R"({"ok":true})";
        } else {
            answer = {http::status::method_not_allowed, "", "text/plain"};
        }

        http::response<http::string_body> response(answer.status, 11);
        response.set(http::field::server, "vlopsim");
        response.set(http::field::content_type, answer.contentType);
        response.body() = std::move(answer.body);
        response.keep_alive(!closeAfter);
        if (answer.status != http::status::no_content && answer.status != http::status::not_modified &&
            static_cast<int>(answer.status) >= 200)
            response.prepare_payload();
        co_await http::async_write(stream, response, asio::use_awaitable);
        if (closeAfter)
            co_return;
    }
}

} // namespace

asio::awaitable<void> serveHttp(OpSim::Impl& sim, tcp::socket socket, std::uint64_t connection)
{
    try {
        beast::tcp_stream plain(std::move(socket));
        if (!sim.tls) {
            co_await serveStream(sim, plain, connection);
            co_return;
        }
        beast::ssl_stream<beast::tcp_stream> secure(std::move(plain), *sim.tls);
        beast::get_lowest_layer(secure).expires_after(kIdleTimeout);
        co_await secure.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
        co_await serveStream(sim, secure, connection);
    } catch (const std::exception&) {
        // A client that goes away, a failed handshake or a cut: the connection ends.
    }
}

} // namespace vlopsim
