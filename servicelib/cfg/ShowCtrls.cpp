/*
 * Packs the flag set into 64-bit JSON integers and unpacks it by the same rule, flag = item * 64 +
 * bit, so that reading mirrors writing.
 */
#include "servicelib/cfg/ShowCtrls.h"

#include <cstdint>

namespace Cfg {

namespace {
constexpr std::size_t kBitsPerItem = 64;
// Rounds up: (88 + 63) / 64 gives 2 items, the second only partly used.
constexpr std::size_t kItems = (ShowCtrls::COUNT + kBitsPerItem - 1) / kBitsPerItem;
} // namespace

ShowCtrls::ShowCtrls(const json::Value& value)
{
    if (value.isEmpty())
        return;
    const json::Array& items = value.asArray();
    // Every item is read strictly, also those past the flags we keep.
    for (std::uint64_t k = 0; k < items.size(); ++k) {
        // The cast keeps the bit pattern, so -1 sets all 64 bits.
        const auto bits = static_cast<std::uint64_t>(items[k].asInt());
        for (std::size_t b = 0; b < kBitsPerItem; ++b) {
            const std::size_t flag = k * kBitsPerItem + b;
            if (flag >= COUNT)
                break;
            if ((bits >> b) & 1u)
                flags_.set(flag);
        }
    }
}

json::Array ShowCtrls::serialize() const
{
    json::Array out;
    for (std::size_t k = 0; k < kItems; ++k) {
        std::uint64_t bits = 0;
        // The second bound ends the last item at bit 23, flag 87, because test() throws from COUNT
        // on.
        for (std::size_t b = 0; b < kBitsPerItem && k * kBitsPerItem + b < COUNT; ++b) {
            if (flags_.test(k * kBitsPerItem + b))
                bits |= std::uint64_t{1} << b;
        }
        out.push_back(json::Value(static_cast<long long>(bits)));
    }
    return out;
}

} // namespace Cfg
