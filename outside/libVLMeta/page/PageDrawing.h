#pragma once

#include <functional>
#include <string>

#include "outside/libVLMeta/page/Canvas.h"

#include "platform/emf/Header.h"

class CVLDocument;
class CVLJob;
class CVLPage;

namespace vlmeta {

// The map from the reference device's pixels of a page into `target`, the page's frame
// filling it.
emf::XForm deviceToTarget(const emf::Header& header, const RectD& target);

// A page and the document its records may refer to.
struct DocumentPage {
    CVLDocument& doc;
    const CVLPage& page;
};

// What a page's drawing does besides drawing.
struct DrawOptions {
    // Also lays the page's text (never the letterhead's) out into the page's extraction
    // (CVLPage::setupExtraction), replacing the text it held; nothing when none is set
    // up. Text whose records cannot be read leaves the extraction without text and a line
    // to `diagnostics`; the drawing is not failed for it.
    bool collectText = false;
    // Lines about records that cannot be read or drawn.
    std::function<void(const std::string&)> diagnostics;
};

// Draws a loaded page scaled from its bounds into `target` (canvas units), with the
// letterhead page laid under it, or over it when the page's overlay says so. The page is
// rebuilt with the loaded pages of its document; records that cannot be read are skipped
// with a diagnostic line. False when the page (not the letterhead) cannot be rebuilt, has
// no bounds, or its records cannot be walked.
bool drawPage(const DocumentPage& page, const DocumentPage* letterhead, Canvas& canvas, const RectD& target,
              const DrawOptions& options = {});

// The same for the page of `job`'s document `docId`, with the letterhead page its overlay
// names when the mailing holds that page loaded (a page procedure loads it with the page).
// False also when the mailing has no document `docId`.
bool drawPage(CVLJob& job, const std::string& docId, const CVLPage& page, Canvas& canvas, const RectD& target,
              const DrawOptions& options = {});

} // namespace vlmeta
