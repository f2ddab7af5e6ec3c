/*
 * Plays a page's EMF records onto a canvas, scaled to fill a target rectangle, with an optional
 * letterhead below or above it. The drawPage that takes a job looks up the document and letterhead
 * and passes them to the other one, which calls playOnto once per sheet in stacking order.
 * playOnto checks the bounds, rebuilds the page, plays it under its own transform and, if asked,
 * then collects its text. A letterhead that fails to draw does not change the result.
 */
#include "outside/libVLMeta/page/PageDrawing.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/page/EmfPlayer.h"
#include "outside/libVLMeta/page/PageExtraction.h"
#include "outside/libVLMeta/page/StoredPages.h"
#include "platform/emf/Header.h"
#include "platform/fonts/GlyphResolver.h"

#include <optional>

namespace vlmeta {

emf::XForm deviceToTarget(const emf::Header& header, const RectD& target)
{
    // In double: a damaged frame's corners are any 32-bit values, whose difference can
    // leave the int range.
    const double frameW = double(header.frame.right) - double(header.frame.left);
    const double frameH = double(header.frame.bottom) - double(header.frame.top);
    emf::XForm x;
    // Device pixels -> 0.01 mm from the frame's corner -> target.
    const double sx = target.width() / frameW, sy = target.height() / frameH;
    x.m11 = header.hundredthsMmPerPixelX() * sx;
    x.m22 = header.hundredthsMmPerPixelY() * sy;
    x.dx = target.left - header.frame.left * sx;
    x.dy = target.top - header.frame.top * sy;
    return x;
}

namespace {

void note(const DrawOptions& options, const std::string& line)
{
    if (options.diagnostics)
        options.diagnostics(line);
}

// Lays the rebuilt page's text out into its extraction.
void collectText(const RebuiltPage& rebuilt, const CVLPage& page, PageExtraction& extraction,
                 const DrawOptions& options)
{
    fonts::GlyphResolver glyphs;
    // Caught here because the handler in playOnto would report a page that is already drawn as
    // failed.
    try {
        extraction.setText(rebuiltPageText(rebuilt, page.name(), glyphs));
    } catch (const emf::EmfError& e) {
        extraction.releaseText();
        note(options, "the text of page " + page.name() + " cannot be read: " + e.what());
    }
}

bool playOnto(const DocumentPage& page, Canvas& canvas, const RectD& target, const DrawOptions& options)
{
    // Only the success of the call matters: the scale comes from the rebuilt page's header, not
    // from this rectangle.
    CVLPage::Rect bounds;
    if (!page.page.bounds(bounds))
        return false;
    try {
        const RebuiltPage rebuilt = rebuildLoadedPage(page.doc, page.page);
        const emf::ByteView bytes(rebuilt.bytes);
        const emf::Header header = emf::readHeader(bytes);
        // Saved before the transform is set, so that the next sheet on this canvas does not
        // inherit this one's scaling.
        canvas.save();
        canvas.setTransform(deviceToTarget(header, target));
        // Catches everything just to keep save and restore paired; the rethrown exception is
        // sorted out by the handlers below.
        try {
            EmfPlayer(canvas, options.diagnostics).play(bytes, rebuilt.fonts);
        } catch (...) {
            canvas.restore();
            throw;
        }
        canvas.restore();
        // Reached only after the records were played, so a page that fails to draw keeps the text
        // its extraction held before.
        if (PageExtraction* extraction = page.page.pExtraction(); extraction && options.collectText)
            collectText(rebuilt, page.page, *extraction, options);
        return true;
    } catch (const PageRebuildError&) {
        return false;  // logged with the page's name by the rebuild
    } catch (const emf::EmfError& e) {
        note(options, "page " + page.page.name() + " cannot be drawn: " + e.what());
        return false;
    }
}

// The loaded letterhead page laid over `page`, when there is one.
std::optional<DocumentPage> loadedLetterhead(CVLJob& job, const CVLPage& page)
{
    // Any missing link, be it the overlay, its document, the page or its loaded data, means
    // drawing without a letterhead, not a failure.
    if (!page.letterhead)
        return std::nullopt;
    CVLDocument* doc = job.getDocument(page.letterhead->docId);
    if (!doc)
        return std::nullopt;
    const std::shared_ptr<CVLPage> sheet = doc->pageByName(page.letterhead->page);
    if (!sheet || !sheet->loaded())
        return std::nullopt;
    // Holds references only, so the document has to keep the sheet while the result is in use.
    return DocumentPage{*doc, *sheet};
}

} // namespace

bool drawPage(const DocumentPage& page, const DocumentPage* letterhead, Canvas& canvas, const RectD& target,
              const DrawOptions& options)
{
    // The letterhead goes through the same playOnto, which would otherwise fill the extraction of
    // the letterhead's own page.
    DrawOptions underOrOver = options;
    underOrOver.collectText = false;
    const bool onTop = page.page.letterhead && page.page.letterhead->onTop;
    // Whatever is played later covers what came before. The letterhead is scaled by its own frame,
    // so a sheet of another size still fills the same target.
    if (letterhead && !onTop)
        playOnto(*letterhead, canvas, target, underOrOver);
    const bool drawn = playOnto(page, canvas, target, options);
    if (letterhead && onTop)
        playOnto(*letterhead, canvas, target, underOrOver);
    return drawn;
}

bool drawPage(CVLJob& job, const std::string& docId, const CVLPage& page, Canvas& canvas, const RectD& target,
              const DrawOptions& options)
{
    CVLDocument* doc = job.getDocument(docId);
    if (!doc)
        return false;
    const std::optional<DocumentPage> letterhead = loadedLetterhead(job, page);
    return drawPage(DocumentPage{*doc, page}, letterhead ? &*letterhead : nullptr, canvas, target, options);
}

} // namespace vlmeta

// Gives the frame's size with its corner moved to 0,0. `out` is written only on success.
bool CVLPage::bounds(Rect& out) const
{
    const SharedMemBuffer bytes = data();
    if (bytes.empty())
        return false;
    try {
        const emf::Header header =
            emf::readHeader(emf::ByteView(bytes.data(), static_cast<size_t>(bytes.size())));
        // Subtracted in 64 bits because two 32-bit corners can lie further apart than an int32_t
        // holds: -2000000000 to 2000000000 is 4000000000, which the check below refuses.
        const int64_t width = int64_t{header.frame.right} - header.frame.left;
        const int64_t height = int64_t{header.frame.bottom} - header.frame.top;
        if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
            return false;
        out = Rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        return true;
    } catch (const emf::EmfError&) {
        return false;
    }
}
