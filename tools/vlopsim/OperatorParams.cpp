/*
 * Reads typed members out of a call's params and turns a missing or mistyped one into a thrown
 * RpcError. The typed readers go through member(), so absence is reported before a wrong type.
 */
#include "tools/vlopsim/OperatorParams.h"

#include <boost/json.hpp>

namespace vlopsim::params {

namespace json = boost::json;

void refuse(int code, const std::string& message)
{
    throw RpcError{json::object{{"code", code}, {"message", message}}};
}

// A member that is present but null is returned, not refused. The reference points into params and
// must not outlive it.
const json::value& member(const json::object& params, const char* name)
{
    const auto* value = params.if_contains(name);
    if (!value)
        refuse(Operator::kInvalidParams, std::string("missing \"") + name + "\"");
    return *value;
}

std::string stringMember(const json::object& params, const char* name)
{
    const json::value& value = member(params, name);
    if (!value.is_string())
        refuse(Operator::kInvalidParams, std::string("\"") + name + "\" is not a string");
    return std::string(value.as_string());
}

const json::array& arrayMember(const json::object& params, const char* name)
{
    const json::value& value = member(params, name);
    if (!value.is_array())
        refuse(Operator::kInvalidParams, std::string("\"") + name + "\" is not an array");
    return value.as_array();
}

} // namespace vlopsim::params
