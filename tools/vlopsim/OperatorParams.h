#pragma once

// Reading the params of an operator call: a missing member or one of the wrong type
// answers the call with a JSON-RPC error (invalid params).
#include "tools/vlopsim/Operator.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <string>

namespace vlopsim::params {

[[noreturn]] void refuse(int code, const std::string& message);
const boost::json::value& member(const boost::json::object& params, const char* name);
std::string stringMember(const boost::json::object& params, const char* name);
const boost::json::array& arrayMember(const boost::json::object& params, const char* name);

} // namespace vlopsim::params
