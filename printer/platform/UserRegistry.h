#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace prn {

// The calling user's settings store, <LocalAppData>/Vellomar/registry.json (mode 0600):
// string values by key and value name, as {"<key>": {"<value name>": "<text>"}}. Changes
// are made under a lock file and written atomically.
class UserRegistry {
public:
    // Nothing when the key or value is missing or the store cannot be read.
    static std::optional<std::u16string> readString(std::u16string_view key, std::u16string_view valueName);
    // Makes the key when missing. False (and the last error) on failure.
    static bool writeString(std::u16string_view key, std::u16string_view valueName, std::u16string_view text);
};

} // namespace prn
