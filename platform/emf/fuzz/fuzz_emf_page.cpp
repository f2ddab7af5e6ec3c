// Page bytes from the database or a mailing file: the header, the record walk, every
// private comment and its kind-specific payload (embedded font files included), the
// rebuild of the stored page, the text of the page and its layout (fragments, lines,
// blocks, zones and their text). Any input may be refused; none may crash or read out of
// bounds.
#include <cstddef>
#include <cstdint>

#include "outside/libVLMeta/page/Blocks.h"
#include "outside/libVLMeta/page/Fragments.h"
#include "outside/libVLMeta/page/Lines.h"
#include "outside/libVLMeta/page/PageRebuild.h"
#include "outside/libVLMeta/page/ZoneText.h"
#include "servicelib/cfg/ExtractZone.h"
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

// Reads a little-endian 32-bit value at `at`, 0 past the end.
int32_t valueAt(emf::ByteView page, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && at + i < page.size(); ++i)
        v |= uint32_t{page.data()[at + i]} << (8 * i);
    return static_cast<int32_t>(v);
}

// The layout as the extraction runs it, with settings and zones taken from the input
// itself so that every branch is reachable.
void layOut(const std::vector<emf::TextRun>& runs, emf::ByteView page)
{
    const uint8_t flags = page.empty() ? 0 : page.data()[page.size() - 1];
    vlmeta::TextSettings settings;
    settings.noSpacesInFrags = flags & 0x01;
    settings.trimFrags = flags & 0x02;
    settings.separateFrags = flags & 0x04;
    settings.detectShadows = flags & 0x08;
    settings.spaceAdjustPerc = static_cast<int8_t>(page.size() > 1 ? page.data()[page.size() - 2] : 0);
    const std::vector<vlmeta::Block> blocks = vlmeta::buildBlocks(
        vlmeta::buildLines(vlmeta::makeFragments(runs, settings), settings), settings.maxLineDistance);

    const Cfg::Rect location(valueAt(page, 8), valueAt(page, 12), valueAt(page, 16), valueAt(page, 20));
    const auto combine = static_cast<Cfg::CombineBlocksMethod>((flags >> 4) % 3);
    const auto restrict = static_cast<Cfg::RestrictZoneLocation>((flags >> 6) % 3);
    Cfg::ExtractZone located("located", {}, location, combine, restrict);
    Cfg::ExtractZone atPoint("point", {}, Cfg::Rect(), combine, restrict);
    atPoint.setMostProbablePoint(Cfg::Point(valueAt(page, 24), valueAt(page, 28)));
    for (const Cfg::ExtractZone* zone : {&located, &atPoint}) {
        const std::vector<vlmeta::Block> kept = vlmeta::zoneBlocks(blocks, *zone, settings.maxLineDistance);
        std::vector<const vlmeta::Block*> pointers;
        for (const vlmeta::Block& b : kept)
            pointers.push_back(&b);
        vlmeta::ZoneText text(pointers);
        const size_t size = text.text().size();
        (void)text.width(0, size);
        if (size > 2) {
            text.cut(1, 1);
            (void)text.width(0, text.text().size());
        }
    }
}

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
        layOut(text.runs, page);
    } catch (const emf::EmfError&) {
    }
    return 0;
}
