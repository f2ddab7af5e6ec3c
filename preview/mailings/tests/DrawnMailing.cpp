/*
 * Builds a one-letter mailing from sample pages, sets the fields that make it a draft of the
 * test's node, and stores it through the shared world's client.
 */
#include "preview/mailings/tests/DrawnMailing.h"

#include "preview/mailings/tests/PackDocWorld.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/page/tests/LetterMailing.h"
#include "tools/vldemo/Mailings.h"

namespace packtest {

std::string storeDrawnDraft(std::size_t pages, const std::string& title)
{
    const std::vector<pagetest::StoredPage> stored = pagetest::letterPages(1, pages);
    std::shared_ptr<CVLJob> job = pagetest::letterMailing(stored);
    job->title = title;
    job->userCfgId = NODE;
    job->creatorCfgId = NODE;
    job->packPreset.setName("Plain");
    job->SetFolder("draft");
    job->SetStatus(102, "");
    // Collected from the same pages, in the same order, as the job was built from, so contents and
    // pages correspond by position.
    std::vector<SharedMemBuffer> data;
    for (const pagetest::StoredPage& page : stored)
        data.push_back(page.data);
    vldemo::storeMailing(*World::inst().client(), *job, data);
    return job->id;
}

} // namespace packtest
