#pragma once

#include "shared/foundation/Json.h"

#include <array>
#include <cstdint>

namespace Ipc {

// The five deadlines, in whole seconds, that a client connection applies to each raw
// transfer (tag, length or body) of its commands. No entry is ever 0: a 0 given by a
// caller or a file stands for the default.
class Timeouts {
public:
    enum TimeoutId : unsigned {
        Connect = 0, // name resolution and connection set-up
        Ping = 1,    // the keep-alive ping
        Default = 2, // every command that does not choose otherwise
        Web = 3,     // commands that make the service call the operator's server
        File = 4,    // commands that carry a file or stream progress
    };
    static constexpr std::size_t COUNT = 5;
    static const std::array<std::uint32_t, COUNT> DEF_VALS;  // {7, 5, 17, 61, 71}
    static const std::array<const char*, COUNT> KEYS;         // "connect" ... "file"

    Timeouts() noexcept;
    Timeouts(std::uint32_t connect, std::uint32_t ping, std::uint32_t def, std::uint32_t web, std::uint32_t file) noexcept;
    // Present keys must hold JSON integers (their low 32 bits are taken); throws the
    // wrapper's wrong-type json::Exc for the first key, in table order, that does not.
    // Other keys are ignored.
    explicit Timeouts(const json::Object& obj);

    std::uint32_t operator[](TimeoutId id) const { return vals_.at(id); }
    bool operator==(const Timeouts& other) const noexcept { return vals_ == other.vals_; }
    bool operator!=(const Timeouts& other) const noexcept { return !(*this == other); }

    // Only the entries that differ from their defaults; the defaults give {}.
    json::Object serialize() const;

private:
    void fix0s() noexcept;

    std::array<std::uint32_t, COUNT> vals_;
};

} // namespace Ipc
