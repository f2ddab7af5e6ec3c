// Clean and copy where mailings or servers fail them: the pages of every kept mailing
// survive a clean, and a copy that cannot go on ends at once with one line saying why.
#include "dbadmin/Console.h"
#include "dbadmin/CopyPacksProc.h"
#include "dbadmin/DBPrxsies.h"
#include "dbadmin/tests/Mailings.h"
#include "dbadmin/tests/ServerEnv.h"
#include "dbadmin/tests/ToolRun.h"
#include "outside/libVLDB/PackCmds.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dbtool::DbClient;
using dbtool::MailingSpec;
using dbtool::PageKey;

const std::string SOURCE_PORT = "45679";
// No mailing refers to this page, so it shows whether a page cleanup ran: it is gone or empty
// afterwards if so, and unchanged if not.
const PageKey ORPHAN{"ORPHANDOC", "DDT320001.TDD"};

// A set makes the comparison independent of the order in which the server lists the records;
// duplicates would not show.
std::set<std::string> idsOf(const std::vector<Ipc::PackInfo>& records)
{
    std::set<std::string> ids;
    for (const auto& record : records)
        ids.insert(record.id);
    return ids;
}

std::vector<std::string> errorLines(const std::string& out)
{
    std::vector<std::string> found;
    // The missing first letter lets both Error and error match. A line is counted once, even if it
    // also says that a mailing was not copied.
    for (const auto& line : dbtool::screenLines(out))
        if (line.find("rror") != std::string::npos || line.find("not copied") != std::string::npos)
            found.push_back(line);
    return found;
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Gives each test two servers of its own, the target and the source of a copy, and a data
// directory for the tool. The temporary directory is declared first because the other members are
// built from its path; it is also destroyed last.
class DbAdminPacks : public ::testing::Test {
protected:
    dbtool::ToolResult tool(std::vector<std::string> args)
    {
        // These go in front of the test's own arguments, so each run through this helper has them.
        args.insert(args.begin(), {"-auto", "no"});
        return dbtool::runTool(args, data_, temp_.path(), std::chrono::seconds(120));
    }

    std::vector<PageKey> seed(const std::string& port, const std::string& db, const std::vector<MailingSpec>& mailings)
    {
        DbClient client(port, db);
        std::vector<PageKey> pages;
        for (const auto& spec : mailings)
            for (const auto& page : client.store(spec))
                pages.push_back(page);
        // Waits for the replies before returning, so the tool does not start while mailings are
        // still on their way.
        EXPECT_EQ(client.flush(), "");
        return pages;
    }

    // Stores the orphan page; the server's cleanup spares page data written in its
    // current second, so a clean starts in a later one.
    void addOrphanAndWait(const std::string& db)
    {
        DbClient client(target_.port(), db);
        client.storePage(ORPHAN, dbtool::pageBytes(ORPHAN));
        EXPECT_EQ(client.flush(), "");
        // A little more than a second, so the clock's second has changed whichever part of it the
        // write fell in: written at 5.95, the wait ends at 7.05.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }

    std::vector<MailingSpec> plainMailings(int n, int pages)
    {
        std::vector<MailingSpec> mailings;
        // Ids count from 1 and each mailing is one second younger than the one before. The fixture
        // name can be empty because the page count makes it unused.
        for (int i = 1; i <= n; ++i)
            mailings.push_back({"MAIL" + std::to_string(i), "completed", 10, 1600000000 + i, "", pages});
        return mailings;
    }

    std::string sourceText(const std::string& db = "sales_old") const { return "localhost:" + SOURCE_PORT + "\\" + db; }

    testfs::TempDir temp_;
    fs::path data_ = temp_.path() / "tool";
    dbtool::ServerEnv target_{temp_.path()};
    dbtool::ServerEnv source_{temp_.path(), SOURCE_PORT};
};

// The statuses -5, 121 and 200 lie outside the range DbClient::records() lists by default. A clean
// that collected page ids from such a range alone would take these mailings' pages for unused and
// delete them. Only GONE, deleted and with a status inside the range, may go.
TEST_F(DbAdminPacks, CleanKeepsThePagesOfMailingsOfEveryStatus)
{
    const std::time_t old = 1000000000;
    const std::vector<MailingSpec> mailings = {
        {"BELOW", "completed", -5, old, "", 2},
        {"ABOVE", "completed", 121, old, "", 2},
        {"DELETEDHIGH", "deleted", 200, old, "", 2},
        {"GONE", "deleted", 10, old, "", 2},
    };
    const std::set<std::string> kept = {"BELOW", "ABOVE", "DELETEDHIGH"};
    const struct {
        std::vector<std::string> sub;
    } cases[] = {{{}}, {{"+1", "-all_types"}}};
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own database, sales0 and sales1, because the first clean has already
        // removed GONE from the one it ran on.
        const std::string db = "sales" + std::to_string(n++);
        DbClient client(target_.port(), db);
        std::vector<PageKey> keptPages;
        for (const auto& spec : mailings) {
            const auto pages = client.store(spec);
            if (kept.count(spec.id))
                keptPages.insert(keptPages.end(), pages.begin(), pages.end());
        }
        ASSERT_EQ(client.flush(), "");
        addOrphanAndWait(db);
        std::vector<std::string> args = {"-db", db, "-c"};
        args.insert(args.end(), c.sub.begin(), c.sub.end());
        const auto result = tool(args);
        EXPECT_EQ(result.exitCode, 0) << result.out;
        EXPECT_NE(result.out.find("Database " + db + " cleaned, 1 mailing removed."), std::string::npos) << result.out;
        DbClient after(target_.port(), db, Ipc::DB::Connect::EXISTING);
        // The widest range is needed here, as the default one would leave out all three kept
        // mailings.
        EXPECT_EQ(idsOf(after.records(INT_MIN, INT_MAX)), kept);
        for (const auto& page : keptPages)
            EXPECT_EQ(after.page(page), dbtool::pageBytes(page)) << db << " lost " << page.first << "/" << page.second;
        const auto orphan = after.page(ORPHAN);
        // The server may answer for a removed page with an error or with no bytes; both count as
        // removed.
        EXPECT_TRUE(!orphan || orphan->empty()) << "unused page data left";
    }
}

// Without its metadata nobody can say which pages a mailing uses, so a cleanup could delete pages
// still needed. The clean must therefore skip that step, report it in one line and exit with 1.
TEST_F(DbAdminPacks, AMailingWhoseMetadataIsNotFoundLeavesThePageCleanupOut)
{
    const auto keptPages = seed(target_.port(), "sales", {{"KEPT", "completed", 10, std::time(nullptr), "", 2}});
    {
        DbClient client(target_.port(), "sales");
        client.storeRecordOnly({"NOMETA", "completed", 10, std::time(nullptr), "", 2});
        ASSERT_EQ(client.flush(), "");
    }
    addOrphanAndWait("sales");
    const auto result = tool({"-db", "sales", "-c"});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(errorLines(result.out).size(), 1u) << result.out;
    EXPECT_NE(result.out.find("Database sales cleanup skipped: metadata of 1 mailing could not be read"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("cleaned"), std::string::npos) << result.out;
    DbClient after(target_.port(), "sales", Ipc::DB::Connect::EXISTING);
    for (const auto& page : keptPages)
        EXPECT_EQ(after.page(page), dbtool::pageBytes(page));
    // The orphan would be the first thing a page cleanup removes, so finding it unchanged proves
    // that none ran.
    EXPECT_EQ(after.page(ORPHAN), dbtool::pageBytes(ORPHAN)) << "the page cleanup ran without that mailing's ids";
}

// Of four mailings in the source, MAIL2 lacks a page and NOMETA its metadata. The other two are
// copied, hence 50%, and the exit code is 2, where the tests of a copy that ends early expect 1.
TEST_F(DbAdminPacks, AMissingPageOrMetadataLeavesItsMailingUncopiedAndTheOthersGo)
{
    const auto pages = seed(SOURCE_PORT, "sales_old", plainMailings(3, 3));
    {
        DbClient client(SOURCE_PORT, "sales_old");
        client.storeRecordOnly({"NOMETA", "completed", 10, 1600000010, "", 1});
        ASSERT_EQ(client.flush(), "");
    }
    // A page of MAIL2 is lost on the source's disk.
    const fs::path lost = source_.programData() / "Vellomar" / "db" / "sales_old" / "d" / "MAIL2" / "DDT320002.TDD";
    // The removal must really hit a file; with a wrong path the copy would succeed and the test
    // would check nothing.
    ASSERT_TRUE(fs::remove(lost)) << lost;

    const auto result = tool({"-db", "sales", "-cp", "-src_db", sourceText()});
    EXPECT_EQ(result.exitCode, 2) << result.out;
    const auto errors = errorLines(result.out);
    // Compared as sets, since the order of the two messages does not matter.
    EXPECT_EQ(std::set<std::string>(errors.begin(), errors.end()),
              (std::set<std::string>{"Mailing MAIL2 not copied: page MAIL2/DDT320002.TDD of the source: Can not find "
                                     "file \"MAIL2/DDT320002.TDD\"",
                                     "Mailing NOMETA not copied: its metadata could not be read from the source"}))
        << result.out;
    EXPECT_NE(result.out.find("2 mailings copied (50% completed)"), std::string::npos) << result.out;
    DbClient to(target_.port(), "sales", Ipc::DB::Connect::EXISTING);
    EXPECT_EQ(idsOf(to.records()), (std::set<std::string>{"MAIL1", "MAIL3"}));
    // A missing page and an empty one both pass; what must not be there is page data for a mailing
    // that was not copied.
    EXPECT_FALSE(to.page({"MAIL2", "DDT320002.TDD"}).value_or("").size()) << "an empty page was copied";
}

TEST_F(DbAdminPacks, AnInvalidTargetCopiesNothingAndCountsNothing)
{
    seed(SOURCE_PORT, "sales_old", plainMailings(3, 2));
    const auto result = tool({"-db", "bad*name", "-cp", "-src_db", sourceText()});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    const auto errors = errorLines(result.out);
    ASSERT_EQ(errors.size(), 1u) << result.out;
    EXPECT_NE(errors[0].find("is invalid"), std::string::npos) << errors[0];
    // Matches counts from 1 up, so a closing line with 0 mailings copied is allowed.
    EXPECT_EQ(std::regex_search(result.out, std::regex("[1-9][0-9]* mailings copied")), false) << result.out;
    const std::string log = dbtool::toolLog(data_);
    // One read may already have begun before the target's refusal is known; a second would mean
    // the copy carried on.
    EXPECT_LE(count(log, "Copying pack "), 1u) << "went on reading the source:\n" << log;
}

// The copy in this process, with the source server killed as soon as the list of
// mailings has arrived: every later read of the source is refused.
class KillSourceAtListing : public dbadmin::CopyPacksProc {
public:
    KillSourceAtListing(Ipc::SvcProxy& source, Ipc::SvcProxy& target, dbtool::ServerEnv& server)
        : CopyPacksProc(source, target, 0, 0), server_(server)
    {
    }
    using CopyPacksProc::visit;
    // The server is killed and reaped before the base class sees the list. The copy thus starts
    // its reads with the source already gone, instead of racing against its end.
    void visit(Ipc::DB::GetPackInfos& cmd) override
    {
        kill(server_.process().pid(), SIGKILL);
        server_.process().reap();
        CopyPacksProc::visit(cmd);
    }

private:
    // Not owned; the server object must outlive the copy.
    dbtool::ServerEnv& server_;
};

// With 40 mailings listed and none readable, an error for each mailing would show up as 40 lines
// instead of one.
TEST_F(DbAdminPacks, ARefusedSourceEndsTheCopyWithOneLine)
{
    seed(SOURCE_PORT, "sales_old", plainMailings(40, 1));
    // The console is shared by the whole process and may already have counted errors, so only the
    // difference is checked.
    const int errorsBefore = dbadmin::Console::inst().errorCount();
    testing::internal::CaptureStdout();
    {
        auto source = dbadmin::DBPrxsies::getSrvPrxy(sourceText());
        auto target = dbadmin::DBPrxsies::getPrxy(Ipc::DB::Connect::CREATE, "sales");
        auto proc = std::make_shared<KillSourceAtListing>(*source, *target, source_);
        proc->start();
        // Waiting in a second thread lets the test put a limit on it.
        auto waited = std::async(std::launch::async, [&] { proc->waitDone(); });
        if (waited.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
            ADD_FAILURE() << "the copy hangs";
            // Returning is no way out here: the future of std::async waits in its destructor, so
            // leaving the block would hang just like the copy.
            std::abort();
        }
    }
    // Read after the block has ended, so output written while the copy and its proxies are torn
    // down is included.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dbadmin::Console::inst().errorCount() - errorsBefore, 1) << out;
    EXPECT_EQ(errorLines(out).size(), 1u) << out;
}

// The tool as its user runs it, with one server killed (-9) once the copy is under way.
class DbAdminCopyKill : public DbAdminPacks, public ::testing::WithParamInterface<bool> {};

TEST_P(DbAdminCopyKill, AKilledServerEndsTheCopyAtOnceWithOneLine)
{
    const bool killSource = GetParam();
    // Enough mailings that the copy is still busy when the kill comes, shortly after the first few
    // are reported.
    const int total = 400;
    seed(SOURCE_PORT, "sales_old", plainMailings(total, 4));
    dbtool::PtyRun run({"-auto", "no", "-db", "sales", "-cp", "-src_db", sourceText()}, data_, temp_.path());
    // Waiting for reported progress makes sure the kill hits a running copy and not the connection
    // phase.
    ASSERT_TRUE(run.waitFor("5 mailings copied (")) << run.output();
    dbtool::ServerEnv& victim = killSource ? source_ : target_;
    kill(victim.process().pid(), SIGKILL);
    victim.process().reap();
    const int code = run.wait(std::chrono::seconds(60));

    EXPECT_EQ(code, 1) << run.output();
    EXPECT_EQ(errorLines(run.output()).size(), 1u) << run.output();
    const std::string log = dbtool::toolLog(data_);
    // The log has one such entry for each mailing whose copy was begun, so fewer than 400 shows
    // that the tool stopped early.
    const std::size_t read = count(log, "Copying pack ");
    EXPECT_LT(read, static_cast<std::size_t>(total)) << "the copy went on";
    if (!killSource) {
        // What the target holds is whole: every mailing with all its pages.
        target_.restart();
        DbClient to(target_.port(), "sales", Ipc::DB::Connect::EXISTING);
        const auto records = to.records();
        // The target cannot hold more mailings than the tool began to copy.
        EXPECT_LE(records.size(), read);
        for (const auto& record : records) {
            const auto mailing = to.mailing(record.id);
            ASSERT_TRUE(mailing) << record.id;
            // The pages to expect are taken from the metadata the target itself stored, so a
            // record that arrived ahead of its pages would be noticed here.
            for (const auto& page : dbtool::pagesOf(mailing->first))
                EXPECT_EQ(to.page(page), dbtool::pageBytes(page)) << record.id;
        }
    }
}

// The parameter is killSource, so true runs under the name Source and false under Target.
INSTANTIATE_TEST_SUITE_P(Servers, DbAdminCopyKill, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Source" : "Target"; });

} // namespace
