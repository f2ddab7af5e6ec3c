/*
 * Plays both ends of the hand-over of an id between printing processes, which uses a named
 * semaphore and a block of shared memory for each printer and job. The semaphore is created first;
 * the writer then opens it, stores the id, signals, and waits until the reader has taken the id.
 * Reading clears the first unit of the memory, and that tells the writer it may stop waiting.
 * Further tests cover a reader that never comes, leftover memory, another user's memory and the
 * check on ids.
 */
#include "printer/common/ModuleSync.h"
#include "printer/common/PrinterLog.h"

#include "printer/platform/ObjectName.h"
#include "printer/platform/tests/TestFiles.h"
#include "printer/platform/tests/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

namespace {

using namespace vlprn;
using namespace std::chrono_literals;

using prntest::readAll;

// A printer name of this run, so parallel runs never meet; every object of its job 17 is
// removed at the end.
class ModuleSyncTest : public ::testing::Test {
protected:
    void SetUp() override { startPrinterLog(TAG_STARTER); }
    void TearDown() override
    {
        const std::u16string name = ModuleSync::syncName(printer, JOB);
        // Global and its backslash are seven characters, so substr(7) leaves the part that also
        // follows Local. For an object the test never made, shm_unlink just fails, and the result
        // is ignored.
        for (auto object : {name, name + u".MEM", u"Local\\" + name.substr(7) + u".MEM"})
            ::shm_unlink(prn::posixObjectName(object).c_str());
    }
    std::string log() const { return readAll(printerLogPath()); }

    static constexpr std::uint32_t JOB = 17;
    // The order of these members matters: programData takes its path from dir, and sync is built
    // from printer.
    testfs::TempDir dir;
    prntest::ScopedEnv programData{"VL_PROGRAMDATA", dir.path().string()};
    std::u16string printer = u"\\\\server\\Letters-" + pidText();
    ModuleSync sync{printer};

private:
    static std::u16string pidText()
    {
        std::string pid = std::to_string(::getpid());
        return std::u16string(pid.begin(), pid.end());
    }
};

// The job number stands between fixed digits and letters, so job 17 shows up as BAF17567. It is
// printed unsigned, up to 4294967295.
TEST(ModuleSyncName, EveryBackslashAfterTheNamespaceBecomesAnUnderscore)
{
    EXPECT_EQ(ModuleSync::syncName(u"\\\\server\\Letters", 17), u"Global\\79655192-A414-BAF17567__server_Letters");
    EXPECT_EQ(ModuleSync::syncName(u"Letters", 4294967295u), u"Global\\79655192-A414-BAF4294967295567Letters");
}

TEST_F(ModuleSyncTest, TheWriterHandsTheIdToTheWaitingStarter)
{
    auto docEvent = sync.create(JOB, 0);
    ASSERT_TRUE(docEvent);
    EXPECT_FALSE(sync.create(JOB, 0)) << "a job's semaphore is made once";

    auto announce = sync.open(JOB, ModuleSync::KIND_ANNOUNCE);
    auto waiting = sync.create(JOB, ModuleSync::KIND_ANNOUNCE);
    ASSERT_TRUE(announce && waiting);
    // This unit must be taken before the reader starts, or the reader's wait would return before
    // an id was stored.
    announce->signal();
    EXPECT_TRUE(docEvent->wait(1s)) << "the document-event component takes the starter's unit";

    auto reader = std::async(std::launch::async, [&] {
        bool woken = waiting->wait(5s);
        return std::make_pair(woken, waiting->getPackId());
    });
    // Gives the reader time to block first. The outcome does not depend on it, because a semaphore
    // keeps a unit that is signalled early.
    std::this_thread::sleep_for(30ms);
    auto writer = sync.open(JOB, ModuleSync::KIND_WRITER);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->setPackId(u"pack-0042", false));
    writer->signal();
    auto start = std::chrono::steady_clock::now();
    writer->waitForGetPackId();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    auto [woken, id] = reader.get();
    EXPECT_TRUE(woken);
    EXPECT_EQ(id, u"pack-0042");
    writer.reset();
    EXPECT_FALSE(prn::SharedMemory::open(u"Local\\" + ModuleSync::syncName(printer, JOB).substr(7) + u".MEM"))
        << "the writer removes its memory";
}

TEST_F(ModuleSyncTest, ADotGivesAnEmptyIdAndStillClearsTheMemory)
{
    ASSERT_TRUE(sync.create(JOB, 0));
    auto writer = sync.open(JOB, ModuleSync::KIND_WRITER);
    auto reader = sync.open(JOB, ModuleSync::KIND_WAIT);
    ASSERT_TRUE(writer && reader);
    // With true the memory gets the Global name, with false the Local one. The reader tries Local
    // first, so this covers its second attempt.
    ASSERT_TRUE(writer->setPackId(u".", true));
    EXPECT_EQ(reader->getPackId(), u"") << "found under Global after Local failed";
    auto start = std::chrono::steady_clock::now();
    writer->waitForGetPackId();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(ModuleSyncTest, LeftoverMemoryIsNeitherWrittenNorWaitedFor)
{
    ASSERT_TRUE(sync.create(JOB, 0));
    // Eight bytes have room for four units, the three letters and a NUL. setPackId must refuse a
    // block that already exists, and as it then wrote nothing, there is no reading to wait for.
    auto leftover = prn::SharedMemory::create(ModuleSync::syncName(printer, JOB) + u".MEM", 8);
    ASSERT_TRUE(leftover);
    leftover->write(u"old");
    auto writer = sync.open(JOB, ModuleSync::KIND_WRITER);
    ASSERT_TRUE(writer);
    EXPECT_FALSE(writer->setPackId(u"new", true));
    auto start = std::chrono::steady_clock::now();
    writer->waitForGetPackId();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(leftover->read(10), u"old");
    EXPECT_NE(log().find("setPackId CreateFileMapping failure, GLE:183!"), std::string::npos) << log();
}

TEST_F(ModuleSyncTest, TheWriterGivesUpWhenNobodyReads)
{
    ASSERT_TRUE(sync.create(JOB, 0));
    auto writer = sync.open(JOB, ModuleSync::KIND_WRITER);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->setPackId(u"unread", true));
    auto start = std::chrono::steady_clock::now();
    // The argument is one step of the wait and not its limit: with 1 ms the writer still holds out
    // for at least 200 ms.
    static_cast<ExeStarterToPrnProc&>(*writer).waitForGetPackId(1ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_NE(log().find("waitForGetPackId waited for 20sec and no response!"), std::string::npos);
}

TEST_F(ModuleSyncTest, ReadsRefuseForeignMemoryAndStayInsideIt)
{
    ASSERT_TRUE(sync.create(JOB, 0));
    auto reader = sync.open(JOB, ModuleSync::KIND_WAIT);
    ASSERT_TRUE(reader);
    const std::u16string memName = u"Local\\" + ModuleSync::syncName(printer, JOB).substr(7) + u".MEM";
    {
        // 5,000 units without a NUL: the reader takes 2,600 and no more.
        auto big = prn::SharedMemory::create(memName, 10000);
        ASSERT_TRUE(big);
        big->write(std::u16string(5000, u'a'));
        EXPECT_EQ(reader->getPackId(), std::u16string(2600, u'a'));
        EXPECT_EQ(big->firstUnit(), 0);
        prn::SharedMemory::remove(memName);
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing memory to another user needs root";
    auto foreign = prn::SharedMemory::create(memName, 8);
    ASSERT_TRUE(foreign);
    foreign->write(u"abc");
    // On Linux, shared memory objects appear as files under /dev/shm, so chown there gives the
    // block to another user. The reader then answers nullopt, which differs from the empty id that
    // a dot gives.
    ASSERT_EQ(::chown(("/dev/shm" + prn::posixObjectName(memName)).c_str(), 4242, 4242), 0);
    EXPECT_EQ(reader->getPackId(), std::nullopt);
    EXPECT_EQ(foreign->firstUnit(), u'a') << "left as it was";
}

// An id may have 29 characters but not 30. Dots and dashes may stand inside it, but a leading dash
// is refused. The last row passes its length, 3, because otherwise the string would end at the NUL
// and be a valid single letter.
TEST(PackIdCheck, OnlyPlainShortIdsAreHandedOn)
{
    struct Case {
        std::u16string id;
        bool accepted;
    } cases[] = {
        {u"pack-0042", true}, {u"a.b_c-D9", true}, {std::u16string(29, u'x'), true},
        {u"", false}, {u".", false}, {u"..", false}, {u"-x", false}, {u"a/b", false},
        {u"a b", false}, {std::u16string(30, u'x'), false}, {u"\u00e9t\u00e9", false}, {std::u16string(u"a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isAcceptablePackId(c.id), c.accepted) << c.id.size();
}

} // namespace
