#pragma once

#include "EmfDC.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace rnd {

// The engine's fonts as metafile fonts: each font object is created once per page, and the
// file of a font that may travel is embedded once per document.
class FontSelector {
public:
    // True when a family must travel with the pages (it is not on the font list).
    using EmbeddingTest = std::function<bool(std::u16string_view family)>;

    struct Font {
        std::uint32_t index = 0;       // in this page
        std::int32_t escapement = 0;   // tenths of a degree

        // Writes the font record for `font` (embedding its file when `selector` says so).
        static std::optional<Font> create(FontSelector& selector, FONTOBJ* font);
    };

    FontSelector(EmfDC& dc, EmbeddingTest mustEmbed) : dc_(dc), mustEmbed_(std::move(mustEmbed)) {}

    bool select(FONTOBJ* font);
    // The escapement of the selected font (0 when none).
    std::int32_t escapement() const;

    // Before the page ends: the stock font goes back in, the page's fonts are forgotten.
    void pageEnd();
    // At the end of a document: fonts are embedded again in the next one.
    void documentEnd() { embedded_.clear(); }

    // The escapement a font transform gives, in tenths of a degree.
    static std::int32_t escapementOf(const XFORML& m);

private:
    EmfDC& dc_;
    EmbeddingTest mustEmbed_;
    std::set<std::u16string> embedded_;
    std::unordered_map<ULONG, Font> fonts_;
    ULONG selected_ = 0;
};

} // namespace rnd
