#pragma once

#include <functional>
#include <string>

#include "outside/libVLMeta/page/Canvas.h"

#include "platform/emf/Header.h"

class CVLDocument;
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

// Draws a loaded page scaled from its bounds into `target` (canvas units), with the
// letterhead page laid under it, or over it when the page's overlay says so. The page is
// rebuilt with the loaded pages of its document; records that cannot be read are skipped
// with a line to `diagnostics`. False when the page (not the letterhead) cannot be
// rebuilt, has no bounds, or its records cannot be walked.
bool drawPage(const DocumentPage& page, const DocumentPage* letterhead, Canvas& canvas, const RectD& target,
              const std::function<void(const std::string&)>& diagnostics = {});

} // namespace vlmeta
