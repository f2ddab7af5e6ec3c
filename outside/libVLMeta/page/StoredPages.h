#pragma once

#include <string>
#include <vector>

#include "outside/libVLMeta/page/PageExtraction.h"
#include "outside/libVLMeta/page/PageRebuild.h"
#include "platform/emf/TextCollector.h"

namespace fonts {
class GlyphResolver;
}

class CVLDocument;
class CVLPage;

namespace vlmeta {

// Rebuilds a loaded page of `doc` with the loaded pages of `doc` that it refers to.
// Logs the page's name and the reason, then throws PageRebuildError, when the page is
// not loaded or cannot be rebuilt (a referenced page not loaded included).
RebuiltPage rebuildLoadedPage(CVLDocument& doc, const CVLPage& page);

// The names of the pages of the same document that `page`'s loaded data refers to: they
// must be loaded before the page can be rebuilt. Empty for a page that is not loaded.
// Throws PageRebuildError for damaged data.
std::vector<std::string> requiredPageNames(const CVLPage& page);

// The text runs of a rebuilt page (named `pageName` in lines); the fonts embedded in it
// go to `glyphs` first, so that glyph-index text finds its characters. Throws
// emf::EmfError when its records cannot be read.
std::vector<emf::TextRun> rebuiltPageText(const RebuiltPage& rebuilt, const std::string& pageName,
                                          fonts::GlyphResolver& glyphs);

// The text runs of a loaded page of `doc`, read from the rebuilt page; the fonts
// embedded in it go to `glyphs` first, so that glyph-index text finds its characters.
// Logs the page's name and the reason, then throws PageRebuildError, when the page
// cannot be read.
std::vector<emf::TextRun> readPageText(CVLDocument& doc, const CVLPage& page, fonts::GlyphResolver& glyphs);

// The fields of a loaded page of `doc` whose extraction is set up
// (CVLPage::setupExtraction): its text is read, laid out, searched and dropped again, so
// that only the values stay. Throws PageRebuildError when the page cannot be read and
// std::runtime_error when a field cannot search; std::logic_error when no extraction is
// set up.
std::vector<PageFieldValue> extractStoredPageFields(CVLDocument& doc, CVLPage& page, fonts::GlyphResolver& glyphs);

} // namespace vlmeta
