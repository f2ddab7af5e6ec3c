// The clean option against real database servers: which mailings go, and that every
// page a kept mailing uses survives the server's cleanup.
#include "dbadmin/CleanArgs.h"
#include "dbadmin/CleanDbProc.h"
#include "dbadmin/Console.h"
#include "dbadmin/DBPrxsies.h"
#include "dbadmin/tests/LocalTime.h"
#include "dbadmin/tests/Mailings.h"
#include "dbadmin/tests/ServerEnv.h"
#include "dbadmin/tests/ToolRun.h"
#include "outside/libVLDB/PackCmds.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dbtool::DbClient;
using dbtool::MailingSpec;
using dbtool::PageKey;

// The fixture's zone scope and the date conversions share this one name, so the limits the tests
// compute and the local midnights they are compared with belong to the same zone.
constexpr const char* ZONE = "Europe/Berlin";
// A page that no mailing refers to. Where a clean removes no mailing, its disappearance is the one
// sign in the page data that the server's cleanup really ran.
const PageKey ORPHAN{"ORPHANDOC", "DDT320001.TDD"};

// Gives the ids without their order, so a test does not depend on how the server sorts its list.
// An id listed twice counts once.
std::set<std::string> idsOf(const std::vector<Ipc::PackInfo>& records)
{
    std::set<std::string> ids;
    for (const auto& record : records)
        ids.insert(record.id);
    return ids;
}

// The pages that mailings of a database use, by mailing.
using PagesByMailing = std::map<std::string, std::vector<PageKey>>;

// Every page of the kept mailings reads back as stored; the pages only erased mailings
// used, and the page data no mailing used, are gone.
void expectPagesAfterClean(DbClient& db, const PagesByMailing& pages, const std::set<std::string>& kept)
{
    // The union is built first because a kept and an erased mailing can use the same page, and
    // such a page has to stay. The lookup with at() throws for an unknown id, so every kept id
    // must be one that was seeded.
    std::set<PageKey> keptPages;
    for (const auto& id : kept)
        for (const auto& page : pages.at(id))
            keptPages.insert(page);
    // The expected bytes are computed again from the page's key, so no copy of the stored content
    // has to be carried from seed() to this check.
    for (const auto& page : keptPages)
        EXPECT_EQ(db.page(page), dbtool::pageBytes(page)) << page.first << "/" << page.second;
    for (const auto& [id, used] : pages) {
        for (const auto& page : used) {
            // An erased mailing's page is expected to be gone only if no kept mailing uses it. The
            // pages DELETEDMAIL shares with KEPTATT are passed over here and were checked for
            // content above.
            if (keptPages.count(page) == 0) {
                const auto left = db.page(page);
                EXPECT_TRUE(!left || left->empty()) << "page of erased " << id << " left: " << page.first;
            }
        }
    }
    // This check needs no mailings, so it still tests something when the page map is empty. A page
    // counts as gone both when the server returns nothing and when it returns an empty value.
    const auto orphan = db.page(ORPHAN);
    EXPECT_TRUE(!orphan || orphan->empty()) << "unused page data left";
}

// Gives each test its own directory and database server. A test seeds through a client connection,
// runs the tool as a separate process, then opens a new connection to see what is left.
class DbAdminClean : public ::testing::Test {
protected:
    dbtool::ToolResult tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"-auto", "no"});
        return dbtool::runTool(args, data_, temp_.path());
    }

    // Stores the mailings and the orphan page; the server's cleanup spares page data
    // written in its current second, so the clean starts in a later one.
    PagesByMailing seed(const std::string& db, const std::vector<MailingSpec>& mailings, const std::string& port = dbtool::TOOL_PORT)
    {
        // No open mode is given, so the client's default applies, and it has to create the
        // database: the tests seed names the server does not have yet. The later checks ask for an
        // existing one instead.
        DbClient client(port, db);
        PagesByMailing pages;
        // The page keys are noted while storing, because after the clean an erased mailing's
        // metadata can no longer tell which pages it had.
        for (const auto& spec : mailings)
            pages[spec.id] = client.store(spec);
        client.storePage(ORPHAN, dbtool::pageBytes(ORPHAN));
        // An empty text means the server took everything. The flush comes before the wait, so that
        // the pages are written when the wait begins. EXPECT is used because ASSERT cannot leave a
        // function that returns a value.
        EXPECT_EQ(client.flush(), "");
        // Anything over 1000 ms moves the clock into a later second, whatever the fraction: pages
        // written at 10.95 are followed by a clean at 12.05 or later.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        return pages;
    }

    // The order of these members matters. The zone is set before the server starts, and the
    // directory exists before the two members that take their path from it. Destruction runs
    // backwards, so the server goes before its directory.
    dbtool::ZoneScope zone_{ZONE};
    testfs::TempDir temp_;
    fs::path data_ = temp_.path() / "tool";
    dbtool::ServerEnv server_{temp_.path()};
};

// Runs three forms of the clean over the same six mailings, each on a fresh database, and compares
// the printed count, the remaining records and the remaining pages.
TEST_F(DbAdminClean, ErasesByFolderAgeAndKindAndKeepsWhatKeptMailingsUse)
{
    const std::time_t now = std::time(nullptr);
    // The limit comes from the tool's own function, so the two mailings around it are exact to the
    // second: OLDSENT at limit - 1 is old enough to go, SENTATLIMIT at limit is not.
    const std::time_t limit = dbadmin::midnightDaysAgo(90, now);
    // Two mailings of the attachments fixture share their attachment and letterhead
    // documents: erasing one must not take the other's pages.
    const std::vector<MailingSpec> mailings = {
        {"DELETEDMAIL", "deleted", 10, now, "attachments-letterheads.json"},
        {"OLDSENT", "completed", 10, limit - 1},
        {"SENTATLIMIT", "completed", 99, limit},
        {"OLDDRAFT", "new", 100, limit - 3600, "capture-fresh.json"},
        {"KEPTATT", "completed", 10, now, "attachments-letterheads.json"},
        {"KEPTSHARED", "attachments", 101, now, "attachment-mailing.json"},
    };
    // These three survive every case. DELETEDMAIL stands in neither this set nor a case's extra
    // one, because the deleted folder is emptied even without sub-options.
    const std::set<std::string> always = {"SENTATLIMIT", "KEPTATT", "KEPTSHARED"};
    // Each case removes one mailing more than the one before. A plain clean takes DELETEDMAIL,
    // "+90" also takes the completed OLDSENT, and "-all_types" extends the age limit to OLDDRAFT
    // in the folder "new". The summary says "mailing" for one and "mailings" otherwise.
    const struct {
        std::vector<std::string> sub;
        std::set<std::string> alsoKept;
        std::string summary;
    } cases[] = {
        {{}, {"OLDSENT", "OLDDRAFT"}, "cleaned, 1 mailing removed."},
        {{"+90"}, {"OLDDRAFT"}, "cleaned, 2 mailings removed."},
        {{"+90", "-all_types"}, {}, "cleaned, 3 mailings removed."},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A clean destroys its data, so each case seeds its own database: sales0, sales1 and
        // sales2.
        const std::string db = "sales" + std::to_string(n++);
        const PagesByMailing pages = seed(db, mailings);
        std::vector<std::string> args = {"-db", db, "-c"};
        args.insert(args.end(), c.sub.begin(), c.sub.end());
        const auto result = tool(args);
        EXPECT_EQ(result.exitCode, 0) << result.out << server_.log();
        EXPECT_NE(result.out.find("Database cleanup\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Database " + db + " " + c.summary), std::string::npos) << result.out;

        std::set<std::string> kept = always;
        kept.insert(c.alsoKept.begin(), c.alsoKept.end());
        // Opened only after the tool has ended, and as an existing database, so the check reads
        // what the clean left behind.
        DbClient client(server_.port(), db, Ipc::DB::Connect::EXISTING);
        EXPECT_EQ(idsOf(client.records()), kept) << db;
        expectPagesAfterClean(client, pages, kept);
    }
}

// Covers the two ways to remove nothing: a database whose only mailing is recent, and one that has
// no mailings at all. Both are successes, and both still lose their orphan page.
TEST_F(DbAdminClean, ReportsEmptyDatabasesAndNothingRemoved)
{
    const std::time_t now = std::time(nullptr);
    // "Empty" means without mailings; seed() still stores the orphan page, so the cleanup has
    // something to remove.
    seed("empty", {});
    const PagesByMailing pages = seed("fresh", {{"FRESHSENT", "completed", 10, now}});
    // The database is named with its port here, while the summary is expected to show the bare
    // name.
    const auto result = tool({"-db", "45678\\fresh", "-c"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("Database fresh cleaned, 0 mailings removed."), std::string::npos) << result.out;
    DbClient fresh(server_.port(), "fresh", Ipc::DB::Connect::EXISTING);
    expectPagesAfterClean(fresh, pages, {"FRESHSENT"});

    const auto empty = tool({"-db", "empty", "-c"});
    EXPECT_EQ(empty.exitCode, 0) << empty.out;
    EXPECT_NE(empty.out.find("Database empty cleaned, 0 mailings removed."), std::string::npos) << empty.out;
    EXPECT_NE(dbtool::toolLog(data_).find("Database empty cleanup found 0 mailings"), std::string::npos);
    DbClient emptyDb(server_.port(), "empty", Ipc::DB::Connect::EXISTING);
    // With no mailings and no kept ids both loops are skipped, and the orphan page alone is
    // checked.
    expectPagesAfterClean(emptyDb, {}, {});
}

TEST_F(DbAdminClean, AllDatabasesWithADateLimit)
{
    // The same day as the argument 22/12/2020 below, which is written day first. BEFOREA and
    // BEFOREB are stamped 23:59:59 on the 21st and must go; ATLIMIT is stamped 00:00 on the 22nd
    // and must stay.
    const std::time_t limit = dbtool::gnuDate(ZONE, "2020-12-22 00:00");
    for (const std::string db : {"alpha", "beta"})
        seed(db, {{"BEFORE" + std::string(db == "alpha" ? "A" : "B"), "completed", 10, limit - 1},
                  {"ATLIMIT", "completed", 10, limit}});
    const auto result = tool({"-c", "-all", "22/12/2020"});
    EXPECT_EQ(result.exitCode, 0) << result.out << server_.log();

    // The date program supplies the expected text, so the tool's date format is compared with an
    // independent one. TZ is set through env and so affects that child process only.
    const char* argv[] = {"env", "TZ=Europe/Berlin", "date", "-d", "2020-12-22 00:00", "+%a %b %e %H:%M:%S %Y", nullptr};
    const auto date = platform::runCommand(argv, std::chrono::seconds(10));
    // Checked with ASSERT because the next search uses this output. Its closing newline becomes
    // part of the search, so the tool's line has to end right after the year.
    ASSERT_EQ(date.output, "Tue Dec 22 00:00:00 2020\n");
    EXPECT_NE(result.out.find("Removing completed items received before " + date.output), std::string::npos)
        << result.out;
    for (const std::string db : {"alpha", "beta"}) {
        EXPECT_NE(result.out.find("Starting database " + db), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Database " + db + " cleaned, 1 mailing removed."), std::string::npos) << result.out;
        DbClient client(server_.port(), db, Ipc::DB::Connect::EXISTING);
        EXPECT_EQ(idsOf(client.records()), std::set<std::string>{"ATLIMIT"});
    }
}

// The server is running but was never seeded. Finding nothing to clean is a normal result with
// exit code 0, unlike a server that cannot be reached.
TEST_F(DbAdminClean, NoDatabasesToClean)
{
    const auto result = tool({"-c", "-all"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("No databases to clean"), std::string::npos) << result.out;
}

// A clean that kills the server holding its database as soon as the list of mailings
// has arrived, so every metadata read of that database fails on the way.
class KillAtListing : public dbadmin::CleanDbProc {
public:
    // The flag is kept by reference, so it has to outlive this object. The test declares it, and
    // the slot, before the object and outside its block.
    KillAtListing(std::unique_ptr<Ipc::SvcProxy>& slot, dbadmin::ProxySwitch::Factory factory, pid_t victim,
                  std::atomic<bool>& victimListing)
        : CleanDbProc(slot, 0, false, std::move(factory)), victim_(victim), victimListing_(victimListing)
    {
    }
    using CleanDbProc::visit;
    // The signal is sent before the base class handles the list. The list itself has arrived, so
    // the base goes on to request metadata from a server that is already dead. The using
    // declaration keeps the base's other visit overloads visible beside this one.
    void visit(Ipc::DB::GetPackInfos& cmd) override
    {
        // The same visit runs for each database cleaned. The flag limits the kill to the listing
        // of "first", so the listing of "second" passes through untouched.
        if (victimListing_.load())
            kill(victim_, SIGKILL);
        CleanDbProc::visit(cmd);
    }

private:
    pid_t victim_;
    // Written by the connection factory and read in visit(); atomic so that this holds even if the
    // two run on different threads.
    std::atomic<bool>& victimListing_;
};

TEST_F(DbAdminClean, ALostMetadataReadLeavesItsDatabaseUncleanedAndTheNextIsCleaned)
{
    // "first" lives on a server of its own; the tool's server lists it beside "second".
    dbtool::ServerEnv other(temp_.path(), "45680");
    const std::time_t now = std::time(nullptr);
    // GONE gives the clean something to remove in both databases. That its pages survive in
    // "first" and vanish in "second" separates a skipped cleanup from a finished one.
    const std::vector<MailingSpec> mailings = {
        {"GONE", "deleted", 10, now},
        {"KEPTATT", "completed", 10, now, "attachments-letterheads.json"},
        {"KEPTSENT", "completed", 10, now},
    };
    // The mailings of "first" go to the second server. The tool's own server gets a database of
    // the same name without mailings, only so that its list of databases includes it.
    const PagesByMailing firstPages = seed("first", mailings, other.port());
    seed("first", {});
    const PagesByMailing secondPages = seed("second", mailings);

    std::atomic<bool> victimListing{false};
    auto factory = [&](Ipc::DB::Connect::OpenMode mode, const std::string& target) {
        // The suffix has six characters, the backslash and five letters, so "45678\first" matches
        // and "45678\second" does not. The size is tested first because size() - 6 would wrap
        // around for a shorter target.
        const bool first = target.size() >= 6 && target.compare(target.size() - 6, 6, "\\first") == 0;
        // Set before the connection is made, and so before any listing can arrive over it.
        victimListing = first;
        return dbadmin::DBPrxsies::getPrxy(mode, first ? other.port() + "\\first" : target);
    };
    // The console is shared by the whole process and its count may include earlier tests, so only
    // the difference is compared. The log's size is noted for the same reason.
    const int errorsBefore = dbadmin::Console::inst().errorCount();
    const std::string logPath = Log::getLogFilePath().string();
    const auto logBefore = fs::exists(logPath) ? fs::file_size(logPath) : 0;
    testing::internal::CaptureStdout();
    std::unique_ptr<Ipc::SvcProxy> slot;
    {
        auto proc = std::make_shared<KillAtListing>(slot, factory, other.process().pid(), victimListing);
        proc->start(true, "");
        auto waited = std::async(std::launch::async, [&] { proc->waitDone(); });
        ASSERT_EQ(waited.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the clean hangs";
        // Parked objects are released while the proc still exists; the proxy in the slot follows
        // once the block has ended. Output is captured until after both, so messages printed on
        // the way down are included.
        proc->takeParked().clear();
    }
    slot.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    // One report for the connection that failed under the reads, and a line saying
    // that the cleanup was left out.
    EXPECT_EQ(dbadmin::Console::inst().errorCount() - errorsBefore, 1) << out;
    const std::string log = testchild::readFile(logPath).substr(logBefore);
    EXPECT_NE(log.find("cleanup skipped: metadata of "), std::string::npos) << log;
    // The report names the target as the clean knows it, on port 45678, although the factory had
    // sent the connection to the other server.
    EXPECT_NE(out.find("Error accessing database 45678\\first"), std::string::npos) << out;
    EXPECT_EQ(out.find("Database first cleaned"), std::string::npos) << out;
    EXPECT_NE(out.find("Database second cleaned, 1 mailing removed."), std::string::npos) << out;

    // The killed server cannot open that database again, so its page files are read
    // where the server keeps them.
    other.process().reap();
    // A page key maps straight to a path: its first part is a directory below "d", its second the
    // file name.
    const fs::path stored = other.programData() / "Vellomar" / "db" / "first" / "d";
    // Every page is expected, those of GONE included, since nothing may be cleaned in a database
    // whose metadata could not be read completely.
    for (const auto& [id, pages] : firstPages)
        for (const auto& page : pages)
            EXPECT_EQ(testchild::readFile(stored / page.first / page.second), dbtool::pageBytes(page)) << id;
    EXPECT_EQ(testchild::readFile(stored / ORPHAN.first / ORPHAN.second), dbtool::pageBytes(ORPHAN))
        << "no cleanup may run after a lost read";

    DbClient second(server_.port(), "second", Ipc::DB::Connect::EXISTING);
    EXPECT_EQ(idsOf(second.records()), (std::set<std::string>{"KEPTATT", "KEPTSENT"}));
    expectPagesAfterClean(second, secondPages, {"KEPTATT", "KEPTSENT"});
}

} // namespace
