/*
 * Prints document pages one at a time, each shrunk if needed to the target's printable area,
 * centred there and drawn through a painter canvas. The procedure owns its print target: pages are
 * refused while it is not open, and done() ends it.
 */
#include "outside/libVLMeta/render_qt/PagePrintProc.h"

#include <algorithm>
#include <stdexcept>

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/page/PageDrawing.h"
#include "outside/libVLMeta/render_qt/QPainterCanvas.h"
#include "shared/foundation/Log.h"

namespace {

void logLine(const std::string& line)
{
    Log::Lock lock(LogPriority::Warning);
    lock.logStreamLine() << line << std::endl;
}

} // namespace

PagePrintProc::PagePrintProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job,
                             std::unique_ptr<vlmeta::PrintTarget> target)
    : PageRenderProc(proxy, std::move(job)), target_(std::move(target))
{
    // Checked once here because the other methods use the target without testing it.
    if (!target_)
        throw std::invalid_argument("A print procedure needs a print target");
}

PagePrintProc::~PagePrintProc() = default;

bool PagePrintProc::canPrint() const
{
    return target_->isOpen();
}

bool PagePrintProc::renderPage(const PageRef& ref)
{
    if (!target_->isOpen())
        return false;
    CVLPage::Rect bounds;
    CVLDocument* doc = pack().getDocument(ref.docId);
    // Tested before newPage, so a page without a size does not use up a sheet.
    if (!doc || !ref.page->bounds(bounds)) {
        logLine("Page " + ref.page->name() + " of document " + ref.docId + " has no size and cannot be printed.");
        return false;
    }
    if (!target_->newPage())
        return false;
    // The page's size in the printer's pixels (bounds are in 0.01 mm).
    const double pixelsPerUnit = target_->resolution() / 2540.0;
    // An inch is 2540 units, so at 600 dots per inch a width of 21000 becomes about 4961 pixels.
    double width = bounds.right * pixelsPerUnit, height = bounds.bottom * pixelsPerUnit;
    const QRectF sheet = target_->printableRect();
    // One factor for both directions keeps the proportions, and the 1.0 stops small pages from
    // being enlarged. A 4961 pixel width on a 4800 pixel sheet gives about 0.97.
    const double fit = std::min({1.0, sheet.width() / width, sheet.height() / height});
    width *= fit, height *= fit;
    const double left = sheet.left() + (sheet.width() - width) / 2, top = sheet.top() + (sheet.height() - height) / 2;
    const vlmeta::RectD rect{left, top, left + width, top + height};

    QPainter& painter = target_->painter();
    // The painter belongs to the target and serves later pages too, so its state is put back after
    // drawing.
    painter.save();
    vlmeta::QPainterCanvas canvas(painter);
    vlmeta::DrawOptions options;
    options.diagnostics = [](const std::string& line) { logLine(line); };
    const bool drawn = vlmeta::drawPage(pack(), ref.docId, *ref.page, canvas, rect, options);
    painter.restore();
    return drawn;
}

void PagePrintProc::done()
{
    target_->end();
}
