/*
 * Turns page rendering into field extraction: start lays out one slot per page, renderPage fills
 * the slots as the base class brings pages in, and done hands the filled table to makeLetters
 * through finalize. Slots are found by page address, so the pages must stay the same objects for
 * the whole run. Pages of the letters documents that were not loaded before the run are released
 * again, either right after reading or at the end.
 */
#include "outside/libVLMeta/procs/PageExtractProc.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/page/PageRebuild.h"
#include "outside/libVLMeta/page/StoredPages.h"
#include "platform/fonts/GlyphResolver.h"
#include "servicelib/cfg/ExtractPreset.h"

#include <stdexcept>

PageExtractProc::PageExtractProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job)
    : PageRenderProc(proxy, std::move(job)), glyphs_(std::make_unique<fonts::GlyphResolver>())
{
}

PageExtractProc::~PageExtractProc() = default;

void PageExtractProc::start()
{
    if (started_)
        throw std::logic_error("A page extraction runs once");
    started_ = true;
    CVLJob& job = pack();
    preset_ = std::make_shared<const Cfg::ExtractPreset>(job.extractPreset());

    // Everything the renders write to is laid out before the first request, so that
    // pages arriving on the connection's thread meanwhile find their places.
    std::vector<PageRef> pages;
    for (std::size_t d = 0; d < job.docCount(); ++d) {
        CVLDocument* doc = job.doc(d);
        if (!doc->isLetters())
            continue;
        const std::size_t docSlot = fields_.size();
        fields_.emplace_back();
        read_.emplace_back();
        for (std::size_t s = 0; s < doc->sectionCount(); ++s) {
            for (const std::shared_ptr<CVLPage>& page : doc->sect(s)->pages) {
                page->setupExtraction(preset_);
                // fields_ holds letters documents only, and pages are numbered across sections:
                // with document 0 skipped and sections of 2 and 3 pages in document 1, the first
                // page of its second section gets Slot{0, 2}.
                slots_[page.get()] = Slot{docSlot, fields_[docSlot].size()};
                fields_[docSlot].emplace_back();
                read_[docSlot].push_back(false);
                pages.push_back(PageRef{page, doc->id});
            }
        }
        for (const std::string& name : doc->sharedPages()) {
            if (const std::shared_ptr<CVLPage> page = doc->pageByName(name))
                keep_.insert(page.get());
        }
        for (std::size_t s = 0; s < doc->sectionCount(); ++s)
            for (const std::shared_ptr<CVLPage>& page : doc->sect(s)->pages)
                touched_.push_back(page);
        for (const std::string& name : doc->sharedPages())
            if (const std::shared_ptr<CVLPage> page = doc->pageByName(name))
                touched_.push_back(page);
    }
    // Noted before the first request, since afterwards a page loaded by this run could not be told
    // from one that was loaded already.
    for (const std::shared_ptr<CVLPage>& page : touched_)
        if (page->loaded())
            loadedBefore_.insert(page.get());
    total_ = pages.size();

    for (const PageRef& ref : pages)
        requestPage(ref.page, ref.docId);
    // Only now may an idle run end as finished; a mailing without letters pages ends right here,
    // with total_ 0.
    endWhenIdle();
}

bool PageExtractProc::withLetterheads() const { return false; }

bool PageExtractProc::renderPage(const PageRef& ref)
{
    const auto slot = slots_.find(ref.page.get());
    if (slot == slots_.end())
        return true;  // not a page of this run
    CVLDocument* doc = pack().getDocument(ref.docId);
    if (!doc)
        throw std::runtime_error("the mailing has no document " + ref.docId);
    std::vector<vlmeta::PageFieldValue> values;
    // A PageRebuildError goes on to the base class, which reports it with the page's name. Another
    // runtime_error is recorded by failWith, so the false returned here finds the procedure
    // already failed.
    try {
        values = vlmeta::extractStoredPageFields(*doc, *ref.page, *glyphs_);
    } catch (const vlmeta::PageRebuildError&) {
        throw;
    } catch (const std::runtime_error& e) {
        failWith(std::string("Extraction failed: ") + e.what());
        return false;
    }
    fields_[slot->second.doc][slot->second.page] = std::move(values);
    if (!read_[slot->second.doc][slot->second.page]) {
        read_[slot->second.doc][slot->second.page] = true;
        ++readCount_;
    }
    if (!keep_.count(ref.page.get()) && !loadedBefore_.count(ref.page.get()))
        ref.page->release();
    return true;
}

void PageExtractProc::done()
{
    // The fields are read by now; whoever finalize tells of the end finds the pages let go.
    releaseLoaded();
    finalize();
}

void PageExtractProc::finalize()
{
    if (finalized_.exchange(true))
        return;
    if (renderState() >= FAILED) {
        errorText_ = failureText();
        return;
    }
    // Reached, for instance, when a page was requested with notRenderNow set, as such a page is
    // fetched but not rendered. With 7 of 10 pages read the text says 3 of 10.
    if (readCount_ != total_) {
        errorText_ = "Extraction failed: " + std::to_string(total_ - readCount_) + " of " + std::to_string(total_) +
                     " pages were not read";
        return;
    }
    try {
        vlmeta::makeLetters(pack(), fields_);
    } catch (const std::exception& e) {
        errorText_ = e.what();
    }
}

void PageExtractProc::releaseLoaded()
{
    for (const std::shared_ptr<CVLPage>& page : touched_)
        if (!loadedBefore_.count(page.get()))
            page->release();
}
