#pragma once

#include "shared/foundation/Json.h"

#include <string>

namespace Cfg {

// Writes a member only when it differs from its default (empty text, 0, false): the
// configuration classes store non-default values only.
class NonDefaultWriter {
public:
    explicit NonDefaultWriter(json::Object& obj) : obj_(obj) {}

    void text(const char* key, const std::string& value)
    {
        if (!value.empty())
            obj_[key] = value;
    }
    void integer(const char* key, long long value)
    {
        if (value != 0)
            obj_[key] = value;
    }
    void flag(const char* key, bool value)
    {
        if (value)
            obj_[key] = true;
    }

private:
    json::Object& obj_;
};

} // namespace Cfg
