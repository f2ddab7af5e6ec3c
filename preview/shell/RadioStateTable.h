#pragma once

#include <array>
#include <cstdint>

// How a value-bound radio button draws itself in each of its 16 states: the state of
// the theme's radio-button part, and the frame-control flags of the classic drawing
// when themes are off (to be combined with the radio-button kind).
//
// The key: bit 0 enabled, bit 1 checked, bit 2 hot (pointer over it), bit 3 pressed;
// hot wins over pressed.
struct RadioDrawState {
    int themeState;            // 1..4 unchecked normal/hot/pressed/disabled, 5..8 checked
    std::uint32_t fallbackFlags; // 0x100 inactive, 0x200 pushed, 0x400 checked, 0x1000 hot
};

enum RadioStateBits : unsigned {
    RADIO_ENABLED = 1,
    RADIO_CHECKED = 2,
    RADIO_HOT = 4,
    RADIO_PRESSED = 8,
};

extern const std::array<RadioDrawState, 16> RadioStateTable;
