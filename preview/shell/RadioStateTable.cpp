/*
 * Computes the 16 entries from the key bits at compile time, so the table is ready before dynamic
 * initialisation starts.
 */
#include "preview/shell/RadioStateTable.h"

namespace {

constexpr RadioDrawState stateFor(unsigned key)
{
    const bool enabled = key & RADIO_ENABLED;
    const bool checked = key & RADIO_CHECKED;
    const bool hot = key & RADIO_HOT;
    const bool pressed = key & RADIO_PRESSED;
    // Tested first, so a disabled button ignores the hot and pressed bits.
    if (!enabled)
        return checked ? RadioDrawState{8, 0x500} : RadioDrawState{4, 0x100};
    const int base = checked ? 5 : 1;
    const std::uint32_t checkedFlag = checked ? 0x400 : 0;
    // Key 15, all bits set, ends here with state 6 and flags 0x1400.
    if (hot)
        return {base + 1, checkedFlag | 0x1000};
    if (pressed)
        return {base + 2, checkedFlag | 0x200};
    return {base, checkedFlag};
}

constexpr std::array<RadioDrawState, 16> makeTable()
{
    std::array<RadioDrawState, 16> table{};
    for (unsigned key = 0; key < table.size(); ++key)
        table[key] = stateFor(key);
    return table;
}

} // namespace

const std::array<RadioDrawState, 16> RadioStateTable = makeTable();
