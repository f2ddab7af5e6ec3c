#pragma once

#include <cstdint>

namespace Cfg {

// Whether page `letterPage` (0 = the first page; negative = an extra page, never in
// colour) of a letter section (or of an attachment) prints in colour under the
// mailing's colour model (Cfg::PackColorModel, 0-8; other values: black and white).
bool pgColourFromPackColour(int model, std::int64_t letterPage, bool isLetterSection);

} // namespace Cfg
