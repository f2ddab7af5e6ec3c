/*
 * Builds demo mailings, stores them in a mailing database and reads them back, either as a plain
 * record or as a job model. Each database function takes a proxy such as dbProxy makes and runs
 * its commands one after another, waiting for each; a failed command becomes an exception that
 * names the step. Storing relies on pageKeys to match page data to pages by position, so the
 * buffers must be in the order in which the job copies its pages.
 */
#include "tools/vldemo/Mailings.h"

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "servicelib/container/PageLoaderI.h"
#include "servicelib/container/PageSaverI.h"
#include "shared/ipc/CmdWaiter.h"

#include <cstdio>
#include <stdexcept>

namespace vldemo {

namespace {

// Applies to each command, not to a whole operation: storing three pages runs four commands, each
// with its own 30 seconds.
constexpr auto WAIT_LIMIT = std::chrono::seconds(30);

class DBCall : public Ipc::CmdWaiter<Ipc::DB::CmdProcessorDBI> {
public:
    // Turns the failure text of the base class into an exception; an empty text means success. The
    // base call needs its qualifier because this method hides the inherited one.
    void run(Ipc::SvcProxy& db, std::shared_ptr<Ipc::CmdI> cmd, const std::string& step)
    {
        if (const std::string failure = CmdWaiter::run(db, std::move(cmd), WAIT_LIMIT); !failure.empty())
            throw std::runtime_error(step + " failed: " + failure);
    }
};

// Notes the pages a copy would ask for, in its order.
class PageLister : public PageLoaderI, public PageSaverI {
public:
    PageLister() : PageSaverI("") {}
    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc) override
    {
        // Notes the key and leaves the callback uncalled, so no page data is loaded or saved while
        // listing.
        keys.emplace_back(docId, pageId);
    }
    void savePage(const std::string&, const std::string&, SharedMemBuffer) override {}
    std::vector<std::pair<std::string, std::string>> keys;
};

} // namespace

std::unique_ptr<Ipc::SvcProxy> dbProxy(const std::string& server, const std::string& name,
                                       Ipc::DB::Connect::OpenMode mode)
{
    // A refused Connect shows in the failure of the command behind it.
    auto connectReplies = std::make_shared<Ipc::DB::CmdProcessorDBI>();
    return std::make_unique<Ipc::SvcProxy>(Ipc::HostPort(server, false, "45678"), Ipc::Timeouts(),
                                           [connectReplies, name, mode]() -> std::shared_ptr<Ipc::CmdI> {
                                               return std::make_shared<Ipc::DB::Connect>(connectReplies, name, mode);
                                           });
}

std::unique_ptr<CVLJob> uploadMailing(const std::string& owner, std::size_t pages)
{
    auto job = std::make_unique<CVLJob>("Demo letters");
    job->userCfgId = owner;
    job->creatorCfgId = owner;
    auto doc = std::make_shared<CVLDocument>("Demo letters.pdf");
    CVLSection* section = doc->getSection(0);
    for (std::size_t p = 1; p <= pages; ++p) {
        // Numbers start at 1 and are padded to four digits: page 7 is "PAGE0007.TDD". From page
        // 10000 on the name grows by a digit, for which the buffer has room.
        char name[32];
        std::snprintf(name, sizeof name, "PAGE%04zu.TDD", p);
        section->addPage(CVLPage::create(name), false);
    }
    job->addLettersDoc(std::move(doc));
    job->SetFolder("upload");
    job->SetStatus(-3, "");
    return job;
}

std::vector<std::pair<std::string, std::string>> pageKeys(const CVLJob& job)
{
    PageLister lister;
    // One object serves as both loader and saver, so the order comes from the model's own copy
    // routine and need not be repeated here.
    job.copyPages(lister, lister);
    return lister.keys;
}

void storeMailing(Ipc::SvcProxy& db, const CVLJob& job, const std::vector<SharedMemBuffer>& pages)
{
    const auto keys = pageKeys(job);
    // Checked before the first command, so a wrong number of buffers stores nothing.
    if (keys.size() != pages.size())
        throw std::runtime_error("the mailing has " + std::to_string(keys.size()) + " pages, " +
                                 std::to_string(pages.size()) + " given");
    auto call = std::make_shared<DBCall>();
    // The record goes first, then the pages one by one. Nothing here undoes earlier steps: if page
    // 3 fails, the record and pages 1 and 2 have already been stored.
    call->run(db, std::make_shared<Ipc::DB::SavePack>(call, job.fullPackInf(), job.serialize()), "storing the mailing");
    for (std::size_t i = 0; i < keys.size(); ++i)
        call->run(db, std::make_shared<Ipc::DB::SetData>(call, keys[i].first, keys[i].second, pages[i]),
                  "storing page " + std::to_string(i + 1));
}

StoredMailing readMailing(Ipc::SvcProxy& db, const std::string& id)
{
    auto call = std::make_shared<DBCall>();
    auto read = std::make_shared<Ipc::DB::GetPackInfo>(call, id);
    call->run(db, read, "reading the mailing");
    StoredMailing stored;
    // A null response is not an error; the result then keeps its defaults, with `found` false.
    if (const auto& record = read->resp()) {
        stored.found = true;
        stored.id = record->id;
        stored.folder = record->folder;
        stored.status = record->status;
        stored.statusText = record->statusText;
        stored.pages = record->pageCount;
        stored.users = record->users;
        stored.title = record->title;
        stored.time = record->time;
        stored.submitTime = record->submitTime;
        stored.receivedTime = record->receivedTime;
    }
    return stored;
}

std::unique_ptr<CVLJob> readJob(Ipc::SvcProxy& db, const std::string& id)
{
    auto call = std::make_shared<DBCall>();
    // The id is the one real value in this key; the other arguments, and the status and time set
    // below, hold the INVALID constants.
    Ipc::PackInfo key(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
    key.status = Ipc::PackInfoPartial::LONG_INVALID;
    key.time = Ipc::PackInfoPartial::TIME_INVALID;
    auto read = std::make_shared<Ipc::DB::GetPack>(call, key);
    call->run(db, read, "reading the mailing");
    // Failed commands have already thrown in run(), so this is the case of a mailing that is not
    // there.
    if (!read->respOK())
        return nullptr;
    return std::make_unique<CVLJob>(read->packData(), read->pInf().get(), false);
}

SharedMemBuffer demoPage(std::size_t index, std::size_t size)
{
    std::string plain(size, '\0');
    // The seed depends on the index alone, so equal arguments give equal bytes and a test can
    // rebuild a page to compare. Index 0 starts at 1. The arithmetic is unsigned and wraps at 32
    // bits by design of the language.
    std::uint32_t x = static_cast<std::uint32_t>(index) * 2654435761u + 1;
    for (char& c : plain) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short cycles.
        // For index 0 the first x is 1015568748, which gives the byte 60.
        c = static_cast<char>(x >> 24);
    }
    return PageSaverI::zipDbData(plain.data(), plain.size());
}

} // namespace vldemo
