#pragma once

#include "outside/libVLMeta/page/Letters.h"
#include "outside/libVLMeta/procs/PageRenderProc.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Cfg {
class ExtractPreset;
}
namespace fonts {
class GlyphResolver;
}

// Reads the fields of every page of a mailing's letters documents and cuts the
// documents into letters by them.
//
// start() sets each page up for extraction with the mailing's document preset (one
// shared copy, so that its expressions are compiled once for the whole run) and requests
// every page. Each rendered page gives its field values and lets go of its text and data
// (a page other pages reuse records from stays loaded until the end). When the pages
// are done, finalize() runs once; the library's version makes the letters and leaves
// errorText() empty on success, else the reason: the first page that failed, "No
// letters found", or "Extraction failed: " and why a field could not search. Pages this
// run loaded are released before finalize runs.
class PageExtractProc : public PageRenderProc {
public:
    PageExtractProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job);
    ~PageExtractProc() override;

    // Requests the pages (through requestPage, which a subclass may override); call once.
    void start();
    // The outcome of the library's finalize; empty before it and on success.
    const std::string& errorText() const noexcept { return errorText_; }

    // True the first time it is asked, false ever after. The end of an extraction may be
    // reached from done() and from a caller's own errorInTransit (several failing
    // replies each get there); an override of finalize that does end work of its own
    // (moving a queue on) starts with `if (!firstFinalize()) return;`, so that the first
    // caller wins and later calls do nothing.
    bool firstFinalize() noexcept { return !finalizeClaimed_.exchange(true); }

protected:
    // Extracts the page's fields; false (and the reason kept) when a field cannot search.
    // Throws for a page that cannot be read, which fails the procedure with its reason.
    bool renderPage(const PageRef& page) override;
    // Only a page's own text is read: its letterhead is not fetched.
    bool withLetterheads() const override;
    // Releases the pages this run loaded, then runs finalize.
    void done() override;
    // Makes the letters from the fields read, unless the rendering failed. Its work is
    // done once: later calls change nothing.
    virtual void finalize();

private:
    struct Slot {
        std::size_t doc = 0;
        std::size_t page = 0;
    };

    void releaseLoaded();

    std::shared_ptr<const Cfg::ExtractPreset> preset_;
    std::unique_ptr<fonts::GlyphResolver> glyphs_;
    std::map<const CVLPage*, Slot> slots_;
    std::vector<vlmeta::DocumentPageFields> fields_;
    std::vector<std::vector<bool>> read_;
    std::size_t readCount_ = 0;
    std::size_t total_ = 0;
    // Pages that stay loaded after rendering: records of other pages come from them, or
    // they were loaded before the run.
    std::set<const CVLPage*> keep_;
    std::set<const CVLPage*> loadedBefore_;
    std::vector<std::shared_ptr<CVLPage>> touched_;
    std::string errorText_;
    bool started_ = false;
    std::atomic<bool> finalizeClaimed_{false};
    std::atomic<bool> finalized_{false};
};
