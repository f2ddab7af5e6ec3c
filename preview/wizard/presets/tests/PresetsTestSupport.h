#pragma once

#include "preview/app/CfgApp.h"
#include "shared/foundation/Json.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace presettest {

// The App part of the configuration in use with exactly these show_ctrls switches (any
// of the 128, so the second word too).
inline void useSwitches(const std::vector<int>& bits)
{
    std::uint64_t words[2] = {0, 0};
    for (int bit : bits)
        words[bit / 64] |= std::uint64_t{1} << (bit % 64);
    json::Array flags{json::Value(static_cast<long long>(words[0])), json::Value(static_cast<long long>(words[1]))};
    g_cfgApp = std::make_unique<Cfg::App>(json::Value(json::Object{{"show_ctrls", flags}}), false);
}

// Every switch the document preset editor and the zone editor read.
inline const std::vector<int>& documentPresetSwitches()
{
    static const std::vector<int> bits = {33, 34, 35, 37, 38, 44, 80, 45, 46, 47, 48, 50};
    return bits;
}

} // namespace presettest
