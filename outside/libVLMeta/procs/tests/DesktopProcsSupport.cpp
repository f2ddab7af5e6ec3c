/*
 * Backs the desktop procedure tests with a real database server and helpers that fill and read it.
 * store() saves a mailing's record and, when asked, walks its pages through pagesOf() and saves
 * pageBytes() for each. load() and pageData() read them back, so a test can compare pageData()
 * with pageBytes() of the same key. Commands run one by one through the shared exchange_, and a
 * failure prints the server's log.
 */
#include "outside/libVLMeta/procs/tests/DesktopProcsSupport.h"

#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include "outside/libVLDB/DataCmds.h"
#include "servicelib/container/PageLoaderI.h"
#include "servicelib/container/PageSaverI.h"

namespace desktoptest {
namespace {

class PageLister : public PageLoaderI, public PageSaverI {
public:
    PageLister() : PageSaverI("") {}
    // Only the key is noted and the PageFunc is dropped, so listing a mailing's pages needs no
    // page data.
    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc) override
    {
        pages.emplace_back(docId, pageId);
    }
    void savePage(const std::string&, const std::string&, SharedMemBuffer) override {}
    std::vector<PageKey> pages;
};

} // namespace

std::vector<PageKey> pagesOf(const CVLJob& job)
{
    PageLister lister;
    job.copyPages(lister, lister);
    return lister.pages;
}

SharedMemBuffer pageBytes(const PageKey& page)
{
    std::string bytes;
    // The numbers differ in all 64 rounds (0, 138, 25, ...), and the key in each makes pages
    // differ from one another.
    for (int i = 0; i < 64; ++i)
        bytes += page.first + "/" + page.second + ":" + std::to_string(i * 7919 % 251) + ";";
    return PageSaverI::zipDbData(vltest::asBuffer(bytes));
}

SeededDB::SeededDB()
{
    // The clean-up removes page data older than a second (the tests age what they store).
    testdb::DBServerProcess::writeConfig(serverData_.path(), R"({"ServerPort": 0, "SuppressCleanupSecs": 0})");
    // The server starts only here because its configuration has to be in the folder first.
    server_.emplace(serverData_.path());
    proxy_ = testdb::dbProxy(server_->port(), "ann");
}

void SeededDB::store(Ipc::SvcProxy& proxy, const CVLJob& job, bool pages)
{
    ASSERT_EQ(run(proxy, std::make_shared<Ipc::DB::SavePack>(exchange_, job.fullPackInf(), job.serialize())), "")
        << server_->log();
    if (!pages)
        return;
    for (const PageKey& page : pagesOf(job))
        ASSERT_EQ(run(proxy, std::make_shared<Ipc::DB::SetData>(exchange_, page.first, page.second, pageBytes(page))),
                  "")
            << server_->log();
}

std::shared_ptr<Ipc::DB::GetPack> SeededDB::load(Ipc::SvcProxy& proxy, const std::string& id)
{
    auto get = std::make_shared<Ipc::DB::GetPack>(
        exchange_, Ipc::PackInfo(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID));
    EXPECT_EQ(run(proxy, get), "") << server_->log();
    return get;
}

std::string SeededDB::pageData(Ipc::SvcProxy& proxy, const PageKey& page)
{
    auto get = std::make_shared<Ipc::DB::GetData>(exchange_, page.first, page.second);
    EXPECT_EQ(run(proxy, get), "") << server_->log();
    return std::string(reinterpret_cast<const char*>(get->resp().data()), static_cast<std::size_t>(get->resp().size()));
}

} // namespace desktoptest
