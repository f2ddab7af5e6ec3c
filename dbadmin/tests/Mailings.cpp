/*
 * Turns a MailingSpec into metadata, derives from that metadata the pages it refers to, and sends
 * pages and record to a database as pipelined commands. Each write is counted in the shared
 * Replies object before it goes out and settled when its reply or error comes in; flush() waits
 * until the count is back at zero. Reads instead run a single command to its end through a
 * DBExchange of their own. Page contents are built from the page's key, so a test can work out
 * again what a stored page must hold.
 */
#include "dbadmin/tests/Mailings.h"

#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "servicelib/container/PageLoaderI.h"
#include "servicelib/container/PageSaverI.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/tools/emfgen/EmfGen.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dbtool {

namespace {

constexpr const char* FIXTURE_ID = "0A1B2C3D4E5F6G7H8J9K";

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, or the loop would never
    // end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

SharedMemBuffer bufferOf(const std::string& text)
{
    return SharedMemBuffer::copyOf(text.data(), text.size());
}

std::string textOf(const SharedMemBuffer& buffer)
{
    // The size is passed along because compressed page data may contain zero bytes, which would
    // otherwise cut the text short.
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// Collects the requests of the page copier without serving them.
class PageLister : public PageLoaderI, public PageSaverI {
public:
    PageLister() : PageSaverI("list") {}
    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc) override
    {
        // Only the key is noted and the callback is dropped, so no page data is ever delivered for
        // a listed page.
        pages.emplace_back(docId, pageId);
    }
    void savePage(const std::string&, const std::string&, SharedMemBuffer) override {}
    std::vector<PageKey> pages;
};

std::string metadataText(const MailingSpec& spec)
{
    // Tests whether a count is set, not its value: a count of 0 goes on to the generated metadata
    // and ends up with an empty docs list.
    if (!spec.pageCount)
        return replaceAll(testchild::readFile(std::string(VL_VLMETA_FIXTURES) + "/" + spec.fixture), FIXTURE_ID, spec.id);
    std::string docs;
    if (*spec.pageCount > 0) {
        std::string pages;
        for (int n = 1; n <= *spec.pageCount; ++n) {
            char name[32];
            // Page 2 becomes DDT320002.TDD; the tests rely on this form when they name a page
            // directly.
            std::snprintf(name, sizeof name, "DDT32%04d.TDD", n);
            pages += std::string(n > 1 ? "," : "") + R"({"n":")" + name + R"("})";
        }
        // The document takes the mailing's id, so page 2 of MAIL2 has the key MAIL2, DDT320002.TDD
        // and generated mailings with different ids share no pages.
        docs = R"({"id":")" + spec.id + R"(","title":"Letters","time":1,"sections":[{"pages":[)" + pages + "]}]}";
    }
    return R"({"fmt":1,"id":")" + spec.id + R"(","title":"Generated","docs":[)" + docs + "]}";
}

} // namespace

std::string pageBytes(const PageKey& page)
{
    testfs::TempDir temp;
    const auto file = temp.path() / "page.emf";
    // The key goes into the JSON unescaped, so it must not contain quotes or backslashes.
    emfgen::writePage(R"({"records": [{"op": "text", "advance": 20, "x": 100, "y": 200, "text": ")" + page.first + " " +
                          page.second + R"("}]})",
                      file.string());
    return textOf(PageSaverI::zipDbData(bufferOf(testchild::readFile(file))));
}

std::vector<PageKey> pagesOf(const std::string& metadata)
{
    const CVLJob job(bufferOf(metadata), nullptr, false);
    PageLister lister;
    // The lister is both source and destination. Its list is read right after the call, so the
    // requests must have been made by then.
    job.copyPages(lister, lister);
    return lister.pages;
}

// Counts the replies of pipelined commands and keeps the first failure.
class DbClient::Replies : public Ipc::DB::CmdProcessorDBI {
public:
    // Must be called before the command is sent: a reply that came first would take the unsigned
    // count below zero.
    void sent()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++outstanding_;
    }
    void dispatch(std::shared_ptr<Ipc::CmdI>) override { settle({}); }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        // An empty text means success to settle(), so an error without a text gets one here.
        settle(text.empty() ? "failed" : text);
        return false;
    }
    std::string wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The 120 seconds cover all outstanding replies together. After a timeout the count and
        // any failure stay as they are.
        if (!cv_.wait_for(lock, std::chrono::seconds(120), [this] { return outstanding_ == 0; }))
            return "no reply in time";
        // Handing the failure over also clears it, so the next flush() reports only what failed
        // since.
        return std::exchange(failure_, {});
    }

private:
    void settle(const std::string& failure)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A success passes an empty text and changes nothing; once a failure is kept, later ones
        // are dropped.
        if (failure_.empty())
            failure_ = failure;
        if (--outstanding_ == 0)
            cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t outstanding_ = 0;
    std::string failure_;
};

DbClient::DbClient(const std::string& port, const std::string& db, Ipc::DB::Connect::OpenMode mode)
    : replies_(std::make_shared<Replies>()), proxy_(testdb::dbProxy(port, db, mode))
{
}

DbClient::~DbClient() = default;

std::vector<PageKey> DbClient::store(const MailingSpec& spec)
{
    CVLJob job(bufferOf(metadataText(spec)), nullptr, false);
    job.folder = spec.folder;
    job.status = static_cast<std::int32_t>(spec.status);
    job.timeStamp = spec.time;
    // Serialized after folder, status and time are set, so that metadata and record come from the
    // same state of the job.
    const SharedMemBuffer meta = job.serialize();
    std::vector<PageKey> pages = pagesOf(textOf(meta));
    // The pages are sent before the record that refers to them.
    for (const auto& page : pages)
        storePage(page, pageBytes(page));
    replies_->sent();
    proxy_->sendCmd(std::make_shared<Ipc::DB::SavePack>(replies_, job.fullPackInf(), meta));
    return pages;
}

void DbClient::storeRecordOnly(const MailingSpec& spec)
{
    CVLJob job(bufferOf(metadataText(spec)), nullptr, false);
    job.folder = spec.folder;
    job.status = static_cast<std::int32_t>(spec.status);
    job.timeStamp = spec.time;
    replies_->sent();
    // The spec's pages are not stored either, even when it has a page count.
    proxy_->sendCmd(std::make_shared<Ipc::DB::SavePack>(replies_, job.fullPackInf(), SharedMemBuffer()));
}

void DbClient::storePage(const PageKey& page, const std::string& bytes)
{
    replies_->sent();
    proxy_->sendCmd(std::make_shared<Ipc::DB::SetData>(replies_, page.first, page.second, bufferOf(bytes)));
}

std::string DbClient::flush()
{
    return replies_->wait();
}

std::vector<Ipc::PackInfo> DbClient::records(int minStatus, int maxStatus)
{
    auto exchange = std::make_shared<testdb::DBExchange>();
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = exchange;
    args.minStatus = minStatus;
    args.maxStatus = maxStatus;
    auto list = std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
    const std::string failure = exchange->run(*proxy_, list);
    if (!failure.empty())
        throw std::runtime_error("listing failed: " + failure);
    return list->resp();
}

std::optional<std::pair<std::string, Ipc::PackInfo>> DbClient::mailing(const std::string& id)
{
    auto exchange = std::make_shared<testdb::DBExchange>();
    auto get = std::make_shared<Ipc::DB::GetPack>(
        exchange, Ipc::PackInfo(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID));
    const std::string failure = exchange->run(*proxy_, get);
    // A failed exchange throws, while a mailing the server does not have gives an empty result, so
    // tests can tell the two apart.
    if (!failure.empty())
        throw std::runtime_error("reading mailing " + id + " failed: " + failure);
    if (!get->respOK())
        return std::nullopt;
    return std::make_pair(textOf(get->packData()), get->inf());
}

std::optional<std::string> DbClient::page(const PageKey& page)
{
    auto exchange = std::make_shared<testdb::DBExchange>();
    auto get = std::make_shared<Ipc::DB::GetData>(exchange, page.first, page.second);
    // Any failure counts as no page, a broken connection included. A page that is there but has no
    // bytes comes back as an empty string.
    if (!exchange->run(*proxy_, get).empty())
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(get->resp().data()), get->resp().size());
}

} // namespace dbtool
