#pragma once

// The JSON-RPC layer of the simulator: a POST body read into a request, and the request
// answered by a scripted reply, a test's handler or the operator, in that order.
#include "tools/vlopsim/OpSimImpl.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>

namespace vlopsim {

struct RpcRequest {
    bool valid = false;  // the body was a JSON object
    boost::json::value id = nullptr;
    std::string method;
    boost::json::object params;
    bool paramsValid = true;  // "params" absent, null or an object
};

struct RpcAnswer {
    int status = 200;  // HTTP status
    std::string body;
};

RpcRequest parseRpc(const std::string& body);

// A body that is not a JSON object answers 400; everything else 200 with a JSON-RPC
// reply. A RpcErrorString or RpcErrorObject fault replaces the answer.
RpcAnswer dispatchRpc(OpSim::Impl& sim, int site, bool internal, const RpcRequest& request,
                      const std::optional<Fault>& fault);

} // namespace vlopsim
