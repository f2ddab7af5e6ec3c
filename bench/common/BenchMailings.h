#pragma once

// Mailings of the bench programs that store, export and import mailings: header-only,
// for programs that link the mailing model.
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "servicelib/container/PageSaverI.h"

#include <memory>
#include <string>

namespace bench {

// Mailing "BENCH<n>": one letters document of `pages` pages, named as the printing side
// names them.
inline std::shared_ptr<CVLJob> benchMailing(int n, int pages)
{
    auto job = std::make_shared<CVLJob>("Bench " + std::to_string(n));
    job->id = "BENCH" + std::to_string(n);
    auto doc = std::make_shared<CVLDocument>("Bench.pdf");
    doc->id = job->id;
    for (int p = 1; p <= pages; ++p)
        doc->getSection(0)->addPage(CVLPage::create("DDT32" + std::to_string(1000 + p) + ".TDD"), false);
    job->addLettersDoc(doc);
    return job;
}

// 24 KiB of page bytes that differ by seed, stored as the client stores pages.
inline SharedMemBuffer benchPage(int seed)
{
    std::string bytes(24 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 7) % 97);
    return PageSaverI::zipDbData(bytes.data(), bytes.size());
}

} // namespace bench
