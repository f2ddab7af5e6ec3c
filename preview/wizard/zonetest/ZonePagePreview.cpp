/*
 * Finds the letter page to try the zone on and extracts its fields by drawing it. The drawing goes
 * to an offscreen image that is dropped afterwards: it is made for the text collected on the way,
 * which the page's extraction then reads. Hence the fixed order of extraction setup, bounds,
 * drawing and extractFields. Expected failures come back in PagePreview::failure, with the fields
 * left empty.
 */
#include "preview/wizard/zonetest/ZonePagePreview.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/page/PageDrawing.h"
#include "outside/libVLMeta/page/PageExtraction.h"
#include "outside/libVLMeta/render_qt/QPainterCanvas.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <stdexcept>

namespace zonetest {

namespace {

constexpr double HIMETRIC_PER_INCH = 2540.0;

// Converts 0.01 mm to pixels, rounded to the nearest: 21000 (210 mm) at 96 dpi gives 793.7, so
// 794. The result is at least 1, because a QImage without width or height is null and cannot be
// painted on.
int toPixels(std::int32_t himetric, double dpi)
{
    return std::max(1, static_cast<int>(std::lround(himetric * dpi / HIMETRIC_PER_INCH)));
}

} // namespace

LetterPage firstLetterPage(CVLJob& job)
{
    CVLDocument* doc = job.nextLttrDoc(nullptr);
    if (!doc || doc->empty())
        return {};
    // Sections without pages are passed over, so the result may come from a later section.
    for (std::size_t s = 0; s < doc->sectionCount(); ++s) {
        if (!doc->sect(s)->pages.empty())
            return {doc->sect(s)->pages.front(), doc->id};
    }
    return {};
}

PagePreview previewPage(CVLJob& job, const LetterPage& page, double dpi)
{
    PagePreview preview;
    page.page->setupExtraction(job.extractPreset());
    CVLPage::Rect bounds;
    if (!page.page->bounds(bounds)) {
        preview.failure = PagePreview::NO_BOUNDS;
        return preview;
    }
    QImage image(toPixels(bounds.right - bounds.left, dpi), toPixels(bounds.bottom - bounds.top, dpi),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    bool drawn = false;
    {
        QPainter painter(&image);
        vlmeta::QPainterCanvas canvas(painter);
        vlmeta::DrawOptions options;
        options.collectText = true;
        drawn = vlmeta::drawPage(job, page.docId, *page.page, canvas,
                                 vlmeta::RectD{0, 0, static_cast<double>(image.width()),
                                               static_cast<double>(image.height())},
                                 options);
    }
    if (!drawn) {
        preview.failure = PagePreview::NOT_DRAWN;
        return preview;
    }
    try {
        preview.fields = page.page->pExtraction()->extractFields();
    } catch (const std::runtime_error& e) {
        // Reported like a failed drawing; the error text tells the two apart. Exceptions of other
        // types go on to the caller.
        preview.failure = PagePreview::NOT_DRAWN;
        preview.error = e.what();
    }
    return preview;
}

} // namespace zonetest
