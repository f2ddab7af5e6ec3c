// Page bytes from the database or a mailing file: the header, the record walk, every
// private comment and its kind-specific payload (embedded font files included), the
// rebuild of the stored page, and the text of the page. Any input may be refused; none may crash or read out of bounds.
#include <cstddef>
#include <cstdint>

#include "outside/libVLMeta/page/PageRebuild.h"
#include "platform/emf/CustomComment.h"
#include "platform/emf/PageCheck.h"
#include "platform/emf/TextCollector.h"
#include "platform/fonts/CharMap.h"

namespace {

// Glyph numbers stand for themselves: no font files are looked up while fuzzing.
class IdentityGlyphs : public emf::GlyphMap {
public:
    char32_t character(const emf::LogFont&, uint16_t glyph) override { return glyph; }
};

void readComments(emf::ByteView page)
{
    emf::RecordWalker walker(page);
    emf::Record record;
    emf::PageCheck check;
    while (walker.next(record)) {
        check.feed(record.bytes);
        const std::optional<emf::CustomComment> c = emf::readCustomComment(record);
        if (!c)
            continue;
        try {
            switch (static_cast<emf::CommentKind>(c->kind)) {
            case emf::CommentKind::CachedRecord: check.feedZeros(emf::replacedRecordSize(*c)); break;
            case emf::CommentKind::FontReference:
            case emf::CommentKind::EmbeddedFont: {
                const emf::FontPayload font = emf::readFontPayload(*c);
                emf::readFontRecord(font.fontRecord);
                if (!font.fontFile.empty()) {
                    try {
                        const fonts::CharMap map{fonts::Sfnt(font.fontFile)};
                        (void)map.character(3);
                    } catch (const fonts::FontError&) {
                    }
                }
                break;
            }
            case emf::CommentKind::ReferencedPages: emf::readReferencedPages(*c); break;
            default: break;
            }
        } catch (const emf::EmfError&) {
        }
    }
}

// Every other page of the document is the input itself, so that references to other
// pages resolve into the same bytes.
class SamePage : public vlmeta::PageSource {
public:
    explicit SamePage(emf::ByteView page) : page_(page) {}
    emf::ByteView page(uint32_t) override { return page_; }

private:
    emf::ByteView page_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const emf::ByteView page(data, size);
    try {
        readComments(page);
    } catch (const emf::EmfError&) {
    }
    SamePage others(page);
    for (const uint32_t number : {0u, 1u, 2u}) {
        try {
            (void)vlmeta::rebuildPage(page, number, others);
        } catch (const vlmeta::PageRebuildError&) {
        }
    }
    IdentityGlyphs glyphs;
    emf::TextOptions options;
    options.glyphs = &glyphs;
    try {
        const emf::PageText text = emf::collectText(page, options);
        (void)text;
    } catch (const emf::EmfError&) {
    }
    return 0;
}
