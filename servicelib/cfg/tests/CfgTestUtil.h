#pragma once

#include "shared/foundation/Json.h"

#include <cstddef>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

namespace cfgtest {

// Parses a JSON object text ("" gives an empty handle, standing for "no part object").
inline json::Value obj(const std::string& text)
{
    if (text.empty())
        return json::Value();
    return json::strToObject(text);
}

// Compact text with sorted keys, so expectations do not depend on member order;
// "#absent#" for an empty handle.
inline std::string text(const json::Value& v)
{
    std::ostringstream os;
    os << json::setOStreamSorted;
    if (v.isObject())
        os << v.asObject();
    else if (v.isArray())
        os << v.asArray();
    else
        v.dump(os);
    return os.str();
}

// The values (with their inherited flags) of every field of a part, comparable with ==.
template <typename PartT, std::size_t... Is>
auto fieldValuesImpl(const PartT& part, std::index_sequence<Is...>)
{
    using Idxs = typename PartT::FieldIdxs;
    return std::make_tuple(part.template field<static_cast<Idxs>(Is)>().value...);
}

template <typename PartT>
auto fieldValues(const PartT& part)
{
    return fieldValuesImpl(part, std::make_index_sequence<PartT::FIELD_COUNT>{});
}

} // namespace cfgtest
