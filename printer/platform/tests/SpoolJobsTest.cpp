/*
 * Exercises the spooler layer against real files: each test makes jobs, documents or locks through
 * prn::Printer, prn::JobData and prn::FileLock and then checks what can be read back or found on
 * disk. The SpoolJobs fixture gives each test its own temporary spool root with one installed
 * printer, Letters, so job numbers start at 1 each time. submit() adds a job and then writes its
 * data file, which most cases build on.
 */
#include "printer/platform/AtomicFile.h"
#include "printer/platform/LastError.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"

#include "ScopedEnv.h"
#include "TestFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// The order of the members matters: root needs dir's path while it is built, and destruction runs
// backwards, so the printer and the variable go before the folder.
struct SpoolJobs : ::testing::Test {
    testfs::TempDir dir;
    prntest::ScopedEnv root{"VL_SPOOL_ROOT", (dir.path() / "spool").string()};
    std::optional<prn::Printer> printer;

    void SetUp() override
    {
        prn::PrinterInfo2 info;
        info.printerName = u"Letters";
        ASSERT_TRUE(prn::Printer::install(info, {}));
        printer = prn::Printer::open(u"Letters");
        ASSERT_TRUE(printer);
    }
    std::uint32_t submit(const std::string& data)
    {
        auto id = printer->addJob({u"ann", u"Invoice 7", u"RAW", std::string("\x01\x02", 2)});
        EXPECT_TRUE(id);
        std::ofstream(printer->jobDataPath(*id), std::ios::binary) << data;
        return id.value_or(0);
    }
};

TEST_F(SpoolJobs, IdsComeFromAKeptCounterAndTheJobReadsBack)
{
    const auto first = submit("a");
    const auto second = submit("b");
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    auto job = printer->job(second);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->userName, u"ann");
    EXPECT_EQ(job->document, u"Invoice 7");
    EXPECT_EQ(job->datatype, u"RAW");
    EXPECT_EQ(job->printerName, u"Letters");
    EXPECT_FALSE(job->statusText);
    EXPECT_EQ(printer->jobDeviceMode(second), std::string("\x01\x02", 2));
    // A printer opened afresh goes on counting.
    EXPECT_EQ(prn::Printer::open(u"Letters")->addJob({}), 3u);
}

TEST_F(SpoolJobs, StatusIsStoredAndDeleteRemovesTheJob)
{
    const auto id = submit("x");
    prn::JobInfo1 info = *printer->job(id);
    info.status = prn::JOB_STATUS_PAUSED | prn::JOB_STATUS_ERROR;
    info.statusText = u"CHECK LOG!";
    ASSERT_TRUE(printer->setJob(id, &info, 0));
    // Paused is 1 and error is 2, so the two together read back as 3.
    EXPECT_EQ(printer->job(id)->status, 3u);
    EXPECT_EQ(printer->job(id)->statusText, u"CHECK LOG!");

    EXPECT_FALSE(printer->setJob(id, nullptr, 9));
    EXPECT_EQ(prn::getLastError(), prn::ERROR_INVALID_PRINTER_COMMAND);
    ASSERT_TRUE(printer->setJob(id, nullptr, prn::JOB_CONTROL_DELETE));
    EXPECT_FALSE(printer->job(id));
    EXPECT_FALSE(std::filesystem::exists(printer->jobFolder(id)));
    // The job is gone by now, so the same command that just worked is refused, and with a
    // different error than an unknown command gets.
    EXPECT_FALSE(printer->setJob(id, nullptr, prn::JOB_CONTROL_DELETE));
    EXPECT_EQ(prn::getLastError(), prn::ERROR_INVALID_PARAMETER);
}

TEST_F(SpoolJobs, DataOpensByItsJobNameAndEndsWithZeroBytes)
{
    const auto id = submit("hello");
    auto data = prn::JobData::open(prn::jobDataName(u"Letters", id));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->jobId(), id);
    char buffer[16];
    // The five bytes come in steps: 3 give "hel", the next read asks for 16 and gets the 2 that
    // are left, and the last succeeds with 0, which marks the end.
    std::uint32_t got = 99;
    ASSERT_TRUE(data->read(buffer, 3, got));
    EXPECT_EQ(std::string(buffer, got), "hel");
    ASSERT_TRUE(data->read(buffer, sizeof buffer, got));
    EXPECT_EQ(std::string(buffer, got), "lo");
    ASSERT_TRUE(data->read(buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0u);

    // Refused in turn: no job part, no number, a character after the number, a job that does not
    // exist, a printer that does not exist, and a number too large for 32 bits.
    for (std::u16string name : {u"Letters", u"Letters, Job ", u"Letters, Job 1x", u"Letters, Job 99", u"Other, Job 1",
                                u"Letters, Job 99999999999"})
        EXPECT_FALSE(prn::JobData::open(name)) << prn::toUtf8(name);
}

// The documents of every user's jobs are recorded nowhere another user could read their titles;
// a document starts only on a printer that is still there.
TEST_F(SpoolJobs, DocumentsNeedThePrinterAndLeaveNoRecord)
{
    ASSERT_TRUE(printer->startDoc(u"Letters: Invoice 7", u"RAW"));
    ASSERT_TRUE(printer->endDoc());
    EXPECT_FALSE(std::filesystem::exists(printer->folder() / "documents.log"));
    // The printer was opened before its file goes, so the refusal shows that startDoc looks at the
    // folder again instead of relying on the open object.
    std::filesystem::remove(printer->folder() / "printer.json");
    EXPECT_FALSE(printer->startDoc(u"Letters: Invoice 7", u"RAW"));
    EXPECT_EQ(prn::getLastError(), prn::ERROR_INVALID_HANDLE);
}

// A lock that another user could take would let that user hold every job up: each lock file
// is its maker's alone (the job's lock lies in the job's own folder), and a wait for a lock
// held too long ends with WAIT_TIMEOUT.
TEST_F(SpoolJobs, LocksAreTheirOwnersAloneAndEveryWaitEnds)
{
    const std::uint32_t job = submit("a");
    const auto spoolRoot = dir.path() / "spool";
    const std::filesystem::path locks[] = {printer->folder() / "printer.lock", spoolRoot / "jobs.lock",
                                           printer->jobFolder(job) / "job.lock"};
    for (const auto& lock : locks) {
        ASSERT_TRUE(std::filesystem::exists(lock)) << lock;
        EXPECT_EQ(std::filesystem::status(lock).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << lock;
    }
    EXPECT_EQ(std::filesystem::status(printer->jobFolder(job)).permissions(), std::filesystem::perms::owner_all);

    {
        // Both locks belong to one process, so a lock must also shut out a second FileLock made
        // there. Leaving the block releases the first, which the check after it depends on.
        const prn::FileLock held(locks[0]);
        ASSERT_TRUE(held);
        const prn::FileLock waiting(locks[0], std::chrono::milliseconds(50));
        EXPECT_FALSE(waiting);
        EXPECT_EQ(prn::getLastError(), prn::WAIT_TIMEOUT);
    }
    EXPECT_TRUE(prn::FileLock(locks[0], std::chrono::milliseconds(50))) << "free again";

    // Another user cannot take them, not even through a descriptor opened for reading only.
    const passwd* nobody = ::getpwnam("nobody");
    // Only root can change to another user; for anyone else the test ends with the checks made so
    // far.
    if (::geteuid() != 0 || !nobody)
        return;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(spoolRoot, std::filesystem::perms(0755));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child answers through its exit code: each lock it gets adds one, and 100 means it could
    // not change user. It leaves by _exit, so the fixture's destructors do not run there and
    // delete the folder under the parent.
    if (child == 0) {
        int taken = 0;
        // The group is changed first, because a process that has given up root may no longer
        // change it.
        if (::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0) {
            for (const auto& lock : {locks[0], locks[1]})
                taken += prn::FileLock(lock, std::chrono::milliseconds(50)) ? 1 : 0;
            for (const auto& lock : {locks[0], locks[1]}) {
                const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
                taken += fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
            }
        } else {
            taken = 100;
        }
        ::_exit(taken);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "locks nobody took";
}

} // namespace
