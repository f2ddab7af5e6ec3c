/*
 * Takes pages held by a document from their stored bytes to text and field values. Loaded data is
 * rebuilt, which may pull in other pages of the same document, then read into text runs, and those
 * go into the page's extraction. The pages it refers to must be loaded beforehand;
 * requiredPageNames tells which ones. A page that cannot be rebuilt or read is logged by name and
 * reported as PageRebuildError.
 */
#include "outside/libVLMeta/page/StoredPages.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/page/PageNumber.h"
#include "platform/emf/LogFont.h"
#include "platform/fonts/GlyphResolver.h"
#include "platform/fonts/Sfnt.h"
#include "shared/foundation/Log.h"

#include <stdexcept>

namespace vlmeta {
namespace {

// The view borrows the buffer's bytes, so the buffer has to outlive it.
emf::ByteView viewOf(const SharedMemBuffer& data)
{
    return emf::ByteView(data.data(), static_cast<size_t>(data.size()));
}

// The document's loaded pages by number; holds every buffer it handed out so that the
// views stay valid while another thread releases the page.
class DocumentPages : public PageSource {
public:
    explicit DocumentPages(CVLDocument& doc) : doc_(doc) {}

    emf::ByteView page(uint32_t number) override
    {
        const std::shared_ptr<CVLPage> page = doc_.pageByName(pageDataName(number));
        if (!page)
            return {};
        held_.push_back(page->data());
        return viewOf(held_.back());
    }

private:
    CVLDocument& doc_;
    std::vector<SharedMemBuffer> held_;
};

// A page whose name yields no number counts as page 0.
uint32_t numberOf(const CVLPage& page) { return pageNumberOf(page.name()).value_or(0); }

void logFailure(const CVLDocument& doc, const CVLPage& page, const std::string& reason)
{
    Log::Lock lock(LogPriority::Warning);
    lock.logStreamLine() << "Page " << page.name() << " of document " << doc.id << " cannot be read: " << reason
                         << std::endl;
}

} // namespace

RebuiltPage rebuildLoadedPage(CVLDocument& doc, const CVLPage& page)
{
    try {
        // This local handle keeps the bytes behind the view in place until the rebuild is done.
        const SharedMemBuffer data = page.data();
        // Thrown inside the try so that an unloaded page is logged like a failed rebuild.
        if (data.empty())
            throw PageRebuildError("page is not loaded");
        DocumentPages others(doc);
        return rebuildPage(viewOf(data), numberOf(page), others);
    } catch (const PageRebuildError& e) {
        logFailure(doc, page, e.what());
        throw;
    }
}

std::vector<emf::TextRun> rebuiltPageText(const RebuiltPage& rebuilt, const std::string& pageName,
                                          fonts::GlyphResolver& glyphs)
{
    const emf::ByteView bytes(rebuilt.bytes);
    for (const EmbeddedFontFile& font : rebuilt.fonts) {
        emf::Record record;
        // An EMF record starts with its type and then its size, 32 bits each. The view is opened
        // at the record first, since the size that trims it is read from there.
        record.bytes = bytes.from(font.recordOffset);
        record.bytes = record.bytes.sub(0, record.bytes.u32(4));
        record.type = record.bytes.u32(0);
        // Only a FontError is absorbed here; an emf::EmfError from the record goes on to the
        // caller.
        try {
            glyphs.addEmbeddedFont(emf::readFontRecord(record).font.face, emf::ByteView(font.file));
        } catch (const fonts::FontError& e) {
            // The text of such a font reads as unknown characters; the page goes on.
            if (g_LogVerbose) {
                Log::Lock lock(LogPriority::Trace);
                lock.logStreamLine() << "Embedded font of page " << pageName << " is not used: " << e.what()
                                     << std::endl;
            }
        }
    }
    emf::TextOptions options;
    options.glyphs = &glyphs;
    return emf::collectText(bytes, options).runs;
}

std::vector<emf::TextRun> readPageText(CVLDocument& doc, const CVLPage& page, fonts::GlyphResolver& glyphs)
{
    // Stands outside the try because this call logs its own failures.
    const RebuiltPage rebuilt = rebuildLoadedPage(doc, page);
    try {
        return rebuiltPageText(rebuilt, page.name(), glyphs);
    } catch (const emf::EmfError& e) {
        logFailure(doc, page, e.what());
        throw PageRebuildError(e.what());
    }
}

std::vector<PageFieldValue> extractStoredPageFields(CVLDocument& doc, CVLPage& page, fonts::GlyphResolver& glyphs)
{
    PageExtraction* extraction = page.pExtraction();
    if (!extraction)
        throw std::logic_error("Page " + page.name() + " has no extraction set up");
    // If reading throws, the extraction has not been given the text yet, so there is nothing to
    // release.
    extraction->setText(readPageText(doc, page, glyphs));
    std::vector<PageFieldValue> fields;
    try {
        fields = extraction->extractPageFields();
    } catch (...) {
        extraction->releaseText();
        throw;
    }
    extraction->releaseText();
    return fields;
}

std::vector<std::string> requiredPageNames(const CVLPage& page)
{
    const SharedMemBuffer data = page.data();
    std::vector<std::string> names;
    if (data.empty())
        return names;
    // An error from damaged data is passed on without a log line, unlike in rebuildLoadedPage.
    for (uint32_t number : referencedPages(viewOf(data), numberOf(page)))
        names.push_back(pageDataName(number));
    return names;
}

} // namespace vlmeta
