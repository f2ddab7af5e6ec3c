/*
 * Parses a JSON-RPC request body and produces the HTTP status and reply text for it. parseRpc()
 * does not throw on malformed JSON but leaves flags that dispatchRpc() turns into error answers.
 * dispatchRpc() then tries injected faults, scripted replies, registered handlers and last the
 * Operator, and the first that applies answers. Errors raised by a method travel in the reply body
 * with status 200.
 */
#include "tools/vlopsim/RpcDispatch.h"

#include <boost/json.hpp>

namespace vlopsim {

namespace json = boost::json;

namespace {

std::string rpcReply(const json::value& id, const char* member, json::value value)
{
    json::object reply;
    reply["jsonrpc"] = "2.0";
    reply["id"] = id;
    reply[member] = std::move(value);
    return json::serialize(reply);
}

json::object rpcError(int code, const std::string& message)
{
    return json::object{{"code", code}, {"message", message}};
}

} // namespace

RpcRequest parseRpc(const std::string& body)
{
    RpcRequest request;
    json::error_code ec;
    json::value parsed = json::parse(body, ec);
    // Leaves the request without its valid mark, which dispatchRpc() answers with 400.
    if (ec || !parsed.is_object())
        return request;
    request.valid = true;
    auto& obj = parsed.as_object();
    if (const auto* id = obj.if_contains("id"))
        request.id = *id;
    if (const auto* method = obj.if_contains("method"); method && method->is_string())
        request.method = std::string(method->as_string());
    if (const auto* params = obj.if_contains("params")) {
        // Null params are treated like absent ones; an array or a plain value marks the params as
        // invalid.
        if (params->is_object())
            request.params = params->as_object();
        else if (!params->is_null())
            request.paramsValid = false;
    }
    return request;
}

RpcAnswer dispatchRpc(OpSim::Impl& sim, int site, bool internal, const RpcRequest& request,
                      const std::optional<Fault>& fault)
{
    if (!request.valid)
        return {400, R"({"error":"request is not a JSON object"})"};
    if (fault && fault->kind == Fault::Kind::RpcErrorString)
        return {200, rpcReply(request.id, "error", json::value(fault->body))};
    // For this kind of fault, status is the JSON-RPC error code, not the HTTP status. Faults come
    // before the params test, so they also apply to a request with invalid params.
    if (fault && fault->kind == Fault::Kind::RpcErrorObject)
        return {200, rpcReply(request.id, "error", rpcError(fault->status, fault->body))};
    if (!request.paramsValid)
        return {200, rpcReply(request.id, "error", rpcError(Operator::kInvalidParams, "params is not an object"))};

    RpcMethod handler;
    {
        std::lock_guard<std::mutex> lock(sim.mutex);
        if (auto scripted = sim.replies.find(request.method); scripted != sim.replies.end()) {
            // Works on a copy, so the stored script can answer again, and sets the id so that the
            // reply matches this request.
            json::object reply = scripted->second;
            reply["jsonrpc"] = "2.0";
            reply["id"] = request.id;
            return {200, json::serialize(reply)};
        }
        if (auto found = sim.methods.find(request.method); found != sim.methods.end())
            handler = found->second;
    }
    try {
        json::value result;
        if (handler)
            result = handler(request.params);
        else if (!sim.op.call(site, internal, request.method, request.params, result))
            return {200, rpcReply(request.id, "error", rpcError(Operator::kMethodNotFound, "Method not found"))};
        return {200, rpcReply(request.id, "result", std::move(result))};
    } catch (const RpcError& e) {
        return {200, rpcReply(request.id, "error", e.error)};
    } catch (const std::exception& e) {
        return {200, rpcReply(request.id, "error", rpcError(-32000, e.what()))};
    }
}

} // namespace vlopsim
