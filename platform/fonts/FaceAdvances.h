#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/emf/GlyphMap.h"
#include "platform/fonts/CharMap.h"
#include "platform/fonts/Sfnt.h"

namespace fonts {

// The horizontal advances of one face (sfnt head, hhea and hmtx tables; the OS/2 table
// for its average width and cell height), by character through the face's character map.
class FaceAdvances : public emf::GlyphAdvances {
public:
    // Throws FontError when the face lacks one of the head, hhea and hmtx tables or a
    // table is cut off.
    FaceAdvances(const Sfnt& face, std::shared_ptr<const CharMap> map);

    double advanceEm(char32_t ch) const override;
    double averageWidthEm() const override { return averageEm_; }
    double cellHeightEm() const override { return cellEm_; }

private:
    std::shared_ptr<const CharMap> map_;
    std::vector<uint16_t> advances_;  // font units, by glyph; later glyphs take the last
    double unitsPerEm_ = 0;
    double averageEm_ = 0, cellEm_ = 0;
};

} // namespace fonts
