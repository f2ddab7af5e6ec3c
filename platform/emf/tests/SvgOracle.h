#pragma once

#include "platform/emf/tests/PageFixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace emftest {

// A <text> element of the SVG that emf2svg-conv (a converter that is not ours) makes of
// a page: its reference point and font size in device pixels, and its text. The converter
// ignores spacing arrays: a run's characters have no positions of their own there.
struct OracleText {
    double x, y, fontSize;
    std::string text;
};

// The page converted in `dir`, its text elements in record order.
std::vector<OracleText> convertWithOracle(const std::filesystem::path& emfFile, const TempDir& dir);

} // namespace emftest
