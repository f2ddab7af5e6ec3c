/*
 * Fills the table of deadlines from the defaults, a caller's numbers or a JSON object, and writes
 * back just the entries that differ. Values, defaults and key names share one index, and both
 * constructors that take values finish with fix0s, so no 0 stays in the table.
 */
#include "shared/ipc/Timeouts.h"

namespace Ipc {

const std::array<std::uint32_t, Timeouts::COUNT> Timeouts::DEF_VALS = {7, 5, 17, 61, 71};
const std::array<const char*, Timeouts::COUNT> Timeouts::KEYS = {"connect", "ping", "default", "web", "file"};

Timeouts::Timeouts() noexcept : vals_(DEF_VALS) {}

Timeouts::Timeouts(std::uint32_t connect, std::uint32_t ping, std::uint32_t def, std::uint32_t web,
                   std::uint32_t file) noexcept
    : vals_{connect, ping, def, web, file}
{
    fix0s();
}

Timeouts::Timeouts(const json::Object& obj) : vals_(DEF_VALS)
{
    for (std::size_t i = 0; i < COUNT; ++i) {
        const json::Value value = obj[KEYS[i]];
        // An absent key keeps the default already in vals_; a present -1 becomes 4294967295
        // through the cast.
        if (!value.isEmpty())
            vals_[i] = static_cast<std::uint32_t>(value.asInt());
    }
    fix0s();
}

json::Object Timeouts::serialize() const
{
    json::Object obj;
    for (std::size_t i = 0; i < COUNT; ++i)
        if (vals_[i] != DEF_VALS[i])
            obj.setAt(KEYS[i], json::Value(vals_[i]));
    return obj;
}

void Timeouts::fix0s() noexcept
{
    for (std::size_t i = 0; i < COUNT; ++i)
        if (vals_[i] == 0)
            vals_[i] = DEF_VALS[i];
}

} // namespace Ipc
