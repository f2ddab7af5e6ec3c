#include "outside/libVLMeta/page/PageDrawing.h"

#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/page/EmfPlayer.h"
#include "outside/libVLMeta/page/StoredPages.h"
#include "platform/emf/Header.h"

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

bool playOnto(const DocumentPage& page, Canvas& canvas, const RectD& target,
              const std::function<void(const std::string&)>& diagnostics)
{
    CVLPage::Rect bounds;
    if (!page.page.bounds(bounds))
        return false;
    try {
        const RebuiltPage rebuilt = rebuildLoadedPage(page.doc, page.page);
        const emf::ByteView bytes(rebuilt.bytes);
        const emf::Header header = emf::readHeader(bytes);
        canvas.save();
        canvas.setTransform(deviceToTarget(header, target));
        try {
            EmfPlayer(canvas, diagnostics).play(bytes, rebuilt.fonts);
        } catch (...) {
            canvas.restore();
            throw;
        }
        canvas.restore();
        return true;
    } catch (const PageRebuildError&) {
        return false;  // logged with the page's name by the rebuild
    } catch (const emf::EmfError& e) {
        if (diagnostics)
            diagnostics("page " + page.page.name() + " cannot be drawn: " + e.what());
        return false;
    }
}

} // namespace

bool drawPage(const DocumentPage& page, const DocumentPage* letterhead, Canvas& canvas, const RectD& target,
              const std::function<void(const std::string&)>& diagnostics)
{
    const bool onTop = page.page.letterhead && page.page.letterhead->onTop;
    if (letterhead && !onTop)
        playOnto(*letterhead, canvas, target, diagnostics);
    const bool drawn = playOnto(page, canvas, target, diagnostics);
    if (letterhead && onTop)
        playOnto(*letterhead, canvas, target, diagnostics);
    return drawn;
}

} // namespace vlmeta

bool CVLPage::bounds(Rect& out) const
{
    const SharedMemBuffer bytes = data();
    if (bytes.empty())
        return false;
    try {
        const emf::Header header =
            emf::readHeader(emf::ByteView(bytes.data(), static_cast<size_t>(bytes.size())));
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
