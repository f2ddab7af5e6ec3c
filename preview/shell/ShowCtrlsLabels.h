#pragma once

#include <array>

// The show/hide catalogue of the App part's show_ctrls bits: each entry names the
// control, page or field that bit n shows when set (hides when clear). The
// configuration editor lists the labels in this order.
struct ShowCtrlLabel {
    const char16_t* label;
    int bit;
};

inline constexpr std::size_t SHOW_CTRLS_COUNT = 77;
extern const std::array<ShowCtrlLabel, SHOW_CTRLS_COUNT> ShowCtrlsLabels;
