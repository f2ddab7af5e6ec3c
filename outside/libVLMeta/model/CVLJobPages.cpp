// The page data of a mailing: copying it between stores and naming what it uses.
#include "outside/libVLMeta/model/CVLJob.h"

#include "servicelib/container/PageLoaderI.h"
#include "servicelib/container/PageSaverI.h"

#include <set>

void CVLJob::copyPages(PageLoaderI& loader, PageSaverI& saver) const
{
    // Collected first: a synchronous loader serves inside requestPageData, and the saver
    // must not see the model change under the walk.
    std::vector<std::pair<std::string, std::string>> wanted;
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& d : m_docs) {
        auto want = [&](const std::string& page) {
            if (seen.emplace(d->id, page).second)
                wanted.emplace_back(d->id, page);
        };
        for (std::size_t s = 0; s < d->sectionCount(); ++s) {
            for (const auto& page : d->sect(s)->pages)
                want(page->name());
        }
        // A page deleted from its section may still be the source of records that
        // other pages refer to.
        for (const std::string& page : d->sharedPages())
            want(page);
    }
    // One walk: however early the answers come (at once, or on another thread while the
    // walk goes on), done() comes once, after the last page.
    loader.openWalk();
    try {
        for (const auto& [docId, pageId] : wanted) {
            loader.requestPageData(docId, pageId, [&saver, docId = docId, pageId = pageId](SharedMemBuffer data) {
                saver.savePage(docId, pageId, std::move(data));
            });
        }
    } catch (...) {
        loader.closeWalk();
        throw;
    }
    loader.closeWalk();
}

void CVLJob::GetBinaryIds(std::unordered_set<std::string>& ids, int which) const
{
    for (const auto& d : m_docs) {
        const bool letters = d->isLetters();
        if ((letters && (which & LETTER_DOCS)) || (!letters && (which & ATT_LTRHD_DOCS)))
            ids.insert(d->id);
    }
    if (which & ATT_LTRHD_DOCS) {
        // Named by the preset but perhaps not fetched yet: their data must survive a cleanup.
        for (const auto& att : packPreset.attachments())
            ids.insert(att.id());
        for (const auto& lh : packPreset.letterheads())
            ids.insert(lh.id());
    }
}
