#pragma once

#include "servicelib/cfg/CfgJsonForm.h"
#include "shared/foundation/Json.h"

#include <bitset>
#include <cstddef>

namespace Cfg {

// Which elements of the desktop program are shown: flag i set makes element i visible
// and enabled. The table of elements belongs to the configuration editor.
//
// JSON: an array of integers, 64 flags each; flag i is bit (i mod 64) of item i div 64.
// Always written as exactly two integers (the 64-bit patterns, so flag 63 makes the
// first negative). Read: an empty handle gives no flags, anything else must be an array
// of integers (json::Exc otherwise); flags from COUNT up are ignored.
class ShowCtrls {
public:
    static constexpr std::size_t COUNT = 88;

    ShowCtrls() = default;
    explicit ShowCtrls(const json::Value& value);

    json::Array serialize() const;

    // Flag numbers at or above COUNT throw std::out_of_range.
    bool test(std::size_t flag) const { return flags_.test(flag); }
    void set(std::size_t flag, bool on = true) { flags_.set(flag, on); }
    bool none() const noexcept { return flags_.none(); }
    bool operator==(const ShowCtrls&) const = default;

private:
    std::bitset<COUNT> flags_;
};

template <>
struct JsonForm<ShowCtrls> {
    static json::Value write(const ShowCtrls& v) { return v.serialize(); }
    static ShowCtrls read(const json::Value& j) { return ShowCtrls(j); }
};

} // namespace Cfg
