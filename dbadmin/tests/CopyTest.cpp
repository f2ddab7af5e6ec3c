// The copy option against two real database servers: exactly the mailings of the
// window arrive, byte for byte, and a failing server leaves no mailing in the target
// without its pages.
#include "dbadmin/Console.h"
#include "dbadmin/CopyPacksProc.h"
#include "dbadmin/DBPrxsies.h"
#include "dbadmin/tests/LocalTime.h"
#include "dbadmin/tests/Mailings.h"
#include "dbadmin/tests/ServerEnv.h"
#include "dbadmin/tests/ToolRun.h"
#include "outside/libVLDB/PackCmds.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dbtool::DbClient;
using dbtool::MailingSpec;

constexpr const char* ZONE = "Europe/Berlin";
// Differs from the port of the tool's default server, so both servers can run at once. The tool
// reaches this one only when the source address names it.
const std::string SOURCE_PORT = "45679";

std::set<std::string> idsOf(const std::vector<Ipc::PackInfo>& records)
{
    std::set<std::string> ids;
    for (const auto& record : records)
        ids.insert(record.id);
    return ids;
}

// Each mailing of the target is the source's: the same record fields, the same
// metadata bytes and every page it uses with the same bytes.
void expectSameMailings(DbClient& source, DbClient& target, const std::set<std::string>& ids)
{
    // The ids come from the caller, so a mailing that never arrived is reported as missing instead
    // of being left out of the comparison.
    for (const auto& id : ids) {
        const auto from = source.mailing(id);
        const auto to = target.mailing(id);
        // ASSERT protects the dereferences below. It leaves this helper only; the calling test
        // goes on.
        ASSERT_TRUE(from && to) << id;
        EXPECT_EQ(to->first, from->first) << id;
        EXPECT_EQ(to->second.folder, from->second.folder) << id;
        EXPECT_EQ(to->second.status, from->second.status) << id;
        EXPECT_EQ(to->second.time, from->second.time) << id;
        EXPECT_EQ(to->second.title, from->second.title) << id;
        // The page list is read from the target's metadata, which was compared with the source's
        // just above, so both servers are asked for the same pages.
        for (const auto& page : dbtool::pagesOf(to->first)) {
            const auto bytes = target.page(page);
            ASSERT_TRUE(bytes) << id << " lacks " << page.first << "/" << page.second;
            EXPECT_EQ(*bytes, source.page(page)) << id << " " << page.first << "/" << page.second;
        }
    }
}

// Every mailing the target holds has all its pages.
void expectNoMailingWithoutPages(DbClient& target)
{
    // Starts from the target's own list, so a mailing that the test did not expect is checked as
    // well.
    for (const auto& record : target.records()) {
        const auto mailing = target.mailing(record.id);
        ASSERT_TRUE(mailing) << record.id;
        for (const auto& page : dbtool::pagesOf(mailing->first)) {
            const auto bytes = target.page(page);
            // An empty page counts as missing, so a page that was announced but never filled is
            // noticed too.
            EXPECT_TRUE(bytes && !bytes->empty()) << record.id << " lacks " << page.first << "/" << page.second;
        }
    }
}

// Runs two servers side by side: the tool's default one is the target, the other the source. Both
// are started anew for each test below the same temporary directory, which is declared before them
// and so outlives them.
class DbAdminCopy : public ::testing::Test {
protected:
    // The limit can be raised for a test whose copy takes long; the others keep the common one.
    dbtool::ToolResult tool(std::vector<std::string> args, std::chrono::seconds limit = dbtool::RUN_LIMIT)
    {
        args.insert(args.begin(), {"-auto", "no"});
        return dbtool::runTool(args, data_, temp_.path(), limit);
    }

    void seed(const std::string& db, const std::vector<MailingSpec>& mailings)
    {
        DbClient client(SOURCE_PORT, db);
        for (const auto& spec : mailings)
            client.store(spec);
        // Everything has to be on the server before the copy starts, since the tool reads it over
        // a connection of its own. An empty text means that no error was reported.
        ASSERT_EQ(client.flush(), "");
    }

    std::time_t at(const char* localTime) const { return dbtool::gnuDate(ZONE, localTime); }

    dbtool::ZoneScope zone_{ZONE};
    testfs::TempDir temp_;
    fs::path data_ = temp_.path() / "tool";
    dbtool::ServerEnv target_{temp_.path()};
    dbtool::ServerEnv source_{temp_.path(), SOURCE_PORT};
};

// Copies one source database four times, each time into a new target, and compares the target with
// the source itself, not with values written down here.
TEST_F(DbAdminCopy, CopiesTheMailingsOfTheWindowByteForByte)
{
    // The times lie on both sides of the window's edges: BEFORE is one second too early, FIRSTDAY
    // exactly at the start, LASTSEC one second before the end and ENDDAY exactly at it. NOPAGES
    // has metadata but no page, so a copy must not depend on pages arriving.
    const std::vector<MailingSpec> mailings = {
        {"BEFORE", "upload", -4, at("2021-01-19 23:59:59")},
        {"FIRSTDAY", "completed", 10, at("2021-01-20 00:00")},
        {"INSIDEATT", "completed", 20, at("2021-02-01 12:00"), "attachments-letterheads.json"},
        {"NOPAGES", "new", 100, at("2021-02-10 08:00"), "", 0},
        {"LASTSEC", "attachments", 101, at("2021-02-20 23:59:59"), "attachment-mailing.json"},
        {"ENDDAY", "deleted", 120, at("2021-02-21 00:00")},
    };
    seed("sales_old", mailings);
    const std::string source = "localhost:" + SOURCE_PORT + "\\sales_old";
    // The start date belongs to the window and the end date does not: with 20/1 to 21/2, LASTSEC
    // at 23:59:59 on 20 February is copied and ENDDAY at midnight is not. The second case gives
    // the options in reverse order and spans a single day, and the third has a start only.
    const struct {
        std::vector<std::string> window;
        std::set<std::string> copied;
        std::string found;
    } cases[] = {
        {{"-start_date", "20/1/2021", "-end_date", "21/2/2021"},
         {"FIRSTDAY", "INSIDEATT", "NOPAGES", "LASTSEC"},
         "Found 4 packs to copy.\n"},
        {{"-end_date", "21/1/2021", "-start_date", "20/1/2021"}, {"FIRSTDAY"}, "Found 1 pack to copy.\n"},
        {{"-start_date", "1/3/2021"}, {}, "Found 0 packs to copy.\n"},
        // Without a window every status from -4 to 120 goes, whatever the folder.
        {{}, {"BEFORE", "FIRSTDAY", "INSIDEATT", "NOPAGES", "LASTSEC", "ENDDAY"}, "Found 6 packs to copy.\n"},
    };
    int n = 0;
    DbClient from(SOURCE_PORT, "sales_old", Ipc::DB::Connect::EXISTING);
    for (const auto& c : cases) {
        // A target of its own for each case, so mailings copied earlier cannot hide a missing one.
        const std::string db = "sales" + std::to_string(n++);
        std::vector<std::string> args = {"-db", db, "-cp", "-src_db", source};
        args.insert(args.end(), c.window.begin(), c.window.end());
        const auto result = tool(args);
        EXPECT_EQ(result.exitCode, 0) << result.out << source_.log();
        EXPECT_NE(result.out.find("Copying mailings from \"" + source + "\" to \"" + db + "\"\n"), std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find(c.found), std::string::npos) << result.out;
        // The progress text says "mailings" for a count of one as well, unlike the "Found 1 pack"
        // line.
        const std::string last = std::to_string(c.copied.size()) + " mailings copied (100% completed)";
        // Finds the last progress report, which has to be the one at 100%. The match begins behind
        // the number, so the whole text starts earlier by the number's digits: one character for
        // 4. With nothing to copy there must be no progress at all.
        const auto progress = result.out.rfind(" mailings copied (");
        if (c.copied.empty())
            EXPECT_EQ(progress, std::string::npos) << result.out;
        else
            EXPECT_EQ(result.out.rfind(last), progress - std::to_string(c.copied.size()).size()) << result.out;

        // Nothing to copy sends nothing to the target, which is then not made.
        DbClient to(target_.port(), db, c.copied.empty() ? Ipc::DB::Connect::CREATE : Ipc::DB::Connect::EXISTING);
        // Equal sets show that nothing from outside the window arrived; the comparison after it
        // covers the content.
        EXPECT_EQ(idsOf(to.records()), c.copied) << db;
        expectSameMailings(from, to, c.copied);
    }
}

// Checks a large copy for lost and repeated mailings. The target's records alone would not show a
// mailing that was sent twice, so the log is searched as well.
TEST_F(DbAdminCopy, FiveHundredMailingsArriveOnceEach)
{
    std::vector<MailingSpec> mailings;
    std::set<std::string> ids;
    for (int i = 0; i < 500; ++i) {
        MailingSpec spec;
        spec.id = "BULK" + std::to_string(i);
        // One second apart, so no two mailings have the same time. The page counts run from 0 to
        // 20 and start again, which mixes mailings without pages in among the large ones.
        spec.time = 1600000000 + i;
        spec.pageCount = i % 21;
        ids.insert(spec.id);
        mailings.push_back(spec);
    }
    seed("bulk", mailings);
    // A loaded machine (or a sanitizer) makes the server slow: a generous limit.
    const auto result =
        tool({"-db", "bulkcopy", "-cp", "-src_db", "127.0.0.1:" + SOURCE_PORT + "\\bulk"}, std::chrono::seconds(400));
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("500 mailings copied (100% completed)"), std::string::npos);

    const std::string log = dbtool::toolLog(data_);
    for (const auto& id : ids) {
        // The newline closes the id; without it the line for BULK1 would also be found in the one
        // for BULK10.
        const std::string line = "Copying pack " + id + "\n";
        const auto first = log.find(line);
        EXPECT_NE(first, std::string::npos) << id;
        // Searches again from one character behind the first match. If there was no first match,
        // the position wraps to 0 and the search again finds nothing, so a missing mailing is not
        // also reported as a double.
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << id << " copied twice";
    }
    DbClient from(SOURCE_PORT, "bulk", Ipc::DB::Connect::EXISTING);
    DbClient to(target_.port(), "bulkcopy", Ipc::DB::Connect::EXISTING);
    EXPECT_EQ(idsOf(to.records()), ids);
    expectSameMailings(from, to, ids);
}

// A copy that ends a server when the metadata of the third mailing has arrived.
class StopAtThirdMailing : public dbadmin::CopyPacksProc {
public:
    StopAtThirdMailing(Ipc::SvcProxy& source, Ipc::SvcProxy& target, pid_t victim, int sig)
        : CopyPacksProc(source, target, 0, 0), victim_(victim), sig_(sig)
    {
    }
    using CopyPacksProc::visit;
    // The id is noted and the signal sent before the base class sees the metadata. The third
    // mailing is thus known but its pages are not yet copied, which is the moment when a mailing
    // without pages could come about.
    void visit(Ipc::DB::GetPack& cmd) override
    {
        read.push_back(cmd.inf().id);
        // Compares for equality, so the signal goes out once even if more metadata arrives
        // afterwards.
        if (read.size() == 3)
            kill(victim_, sig_);
        CopyPacksProc::visit(cmd);
    }

    // The mailings in the order their metadata arrived.
    std::vector<std::string> read;

private:
    pid_t victim_;
    int sig_;
};

// Seeds five mailings of four pages each. Two are read before the signal, and two are still to
// come after the third, so a copy that wrongly went on would have something to copy.
class DbAdminCopyFailure : public DbAdminCopy {
protected:
    // Runs after the fixture's members are built, so the source server is already up.
    void SetUp() override
    {
        std::vector<MailingSpec> mailings;
        for (int i = 1; i <= 5; ++i)
            mailings.push_back({"MAIL" + std::to_string(i), "completed", 10, 1600000000 + i, "", 4});
        seed("sales_old", mailings);
    }

    // Runs the copy in this process; the mailings before the third one, or a test
    // failure when it did not end in time.
    std::set<std::string> copyStoppingAtThird(pid_t victim, int sig)
    {
        // The source is named by its full address. The plain name of the target leads to the
        // default server, where the database is created.
        auto source = dbadmin::DBPrxsies::getSrvPrxy("localhost:" + SOURCE_PORT + "\\sales_old");
        auto target = dbadmin::DBPrxsies::getPrxy(Ipc::DB::Connect::CREATE, "sales");
        // The proc gets references to both proxies, so they are released only after the wait below
        // has ended.
        auto proc = std::make_shared<StopAtThirdMailing>(*source, *target, victim, sig);
        proc->start();
        // Waiting on a second thread lets this one give up after 90 seconds.
        auto waited = std::async(std::launch::async, [&] { proc->waitDone(); });
        if (waited.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
            ADD_FAILURE() << "the copy hangs";
            // Returning is not possible here: the future made by std::async waits for its thread
            // when it is destroyed, so the test would hang along with the copy.
            std::abort();
        }
        source.reset();
        target.reset();
        // With fewer than three reads the signal was never sent and the test would prove nothing.
        EXPECT_GE(proc->read.size(), 3u);
        // The names are taken in order of arrival, so the tests do not assume that MAIL1 and MAIL2
        // come first.
        return {proc->read.at(0), proc->read.at(1)};
    }
};

// SIGKILL cannot be caught, so the source disappears at once and the pages of the third mailing
// cannot be read any more.
TEST_F(DbAdminCopyFailure, TheSourceKilledMidCopyEndsItWithoutTheUnfinishedMailing)
{
    // The count belongs to the whole process, so the test compares the difference.
    const int errorsBefore = dbadmin::Console::inst().errorCount();
    const auto before = copyStoppingAtThird(source_.process().pid(), SIGKILL);
    source_.process().reap();
    // One report for the failed page reads; the copy ends there.
    EXPECT_EQ(dbadmin::Console::inst().errorCount() - errorsBefore, 1);
    DbClient to(target_.port(), "sales", Ipc::DB::Connect::EXISTING);
    // Exactly the two earlier mailings: both are complete, and the third may not be recorded
    // although its metadata had arrived.
    EXPECT_EQ(idsOf(to.records()), before);
    expectNoMailingWithoutPages(to);
}

// SIGTERM can be handled, so unlike in the test above the server may still finish some work before
// it ends.
TEST_F(DbAdminCopyFailure, TheTargetStoppedMidCopyLeavesNoMailingWithoutPages)
{
    const int errorsBefore = dbadmin::Console::inst().errorCount();
    const auto before = copyStoppingAtThird(target_.process().pid(), SIGTERM);
    target_.process().reap();
    // The target is gone: one report, and the copy ends there.
    EXPECT_EQ(dbadmin::Console::inst().errorCount() - errorsBefore, 1);
    // The stored data can only be looked at through a running server, so the target is started
    // again once the old process has been reaped.
    target_.restart();
    DbClient to(target_.port(), "sales", Ipc::DB::Connect::EXISTING);
    const auto ids = idsOf(to.records());
    // The two earlier mailings are required, but others are not ruled out: how much the server
    // still took in before it stopped is open. Whatever is there must have its pages, as the last
    // check demands.
    for (const auto& id : before)
        EXPECT_EQ(ids.count(id), 1u) << id;
    expectNoMailingWithoutPages(to);
}

} // namespace
