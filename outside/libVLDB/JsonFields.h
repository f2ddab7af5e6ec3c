#pragma once

// Small readers and writers shared by the command classes.
#include "shared/foundation/Json.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace Ipc::DB::fields {

inline json::Array toArray(const std::vector<std::string>& texts)
{
    json::Array arr;
    for (const std::string& text : texts)
        arr.push_back(text);
    return arr;
}

inline json::Array toArray(const std::unordered_set<std::string>& texts)
{
    json::Array arr;
    for (const std::string& text : texts)
        arr.push_back(text);
    return arr;
}

// Strict: throws json::Exc when the value is not an array of strings.
inline std::vector<std::string> textList(const json::Value& value)
{
    std::vector<std::string> texts;
    const json::Array& arr = value.asArray();
    texts.reserve(arr.size());
    for (const json::Value& element : arr)
        texts.push_back(element.asString());
    return texts;
}

// Tolerant: an absent value gives an empty list; other wrong types still throw.
inline std::vector<std::string> optionalTextList(const json::Value& value)
{
    return value.isEmpty() ? std::vector<std::string>() : textList(value);
}

} // namespace Ipc::DB::fields
