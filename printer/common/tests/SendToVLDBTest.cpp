/*
 * Follows a print job from its title to the id that the starter receives. The sender builds a
 * document name, opens a document in a capture library, passes pages to it and, in finalize,
 * closes or aborts the document and hands its id over. A stub stands in for the library:
 * environment variables choose its answers, and it notes its calls in a text file that the tests
 * compare. The job's semaphore must exist before a sender is built, and a second thread plays the
 * starter.
 */
#include "printer/common/SendToVLDB.h"

#include "printer/common/ModuleSync.h"
#include "printer/common/PrinterLog.h"
#include "printer/common/PrinterSettings.h"
#include "printer/platform/DeviceMode.h"
#include "printer/platform/ObjectName.h"
#include "printer/platform/tests/TestFiles.h"
#include "printer/platform/WideText.h"

#include "SpoolFixture.h"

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

// The truncations are split at the bar and cut from the title in turn; one that does not occur is
// passed over. An empty piece ends the list, so with two bars in a row .docx stays. Each piece is
// cut until it no longer occurs: aabb becomes ab and then nothing, and a title with nothing left
// gives nullopt. The placeholder in the prefix is replaced just once.
TEST(DocumentName, TruncationsAndPrefixMakeTheName)
{
    struct Case {
        std::u16string title, truncations, prefix;
        std::optional<std::u16string> expected;
    } cases[] = {
        {u"Invoice", u"", u"<<PRINTER_NAME>>: ", u"Letters: Invoice"},
        {u"Word - Report.docx", u"Word - |.docx", u"", u"Report"},
        {u"Word - Report.docx", u".docx|Word - ", u"", u"Report"},
        {u"Word - Report.docx", u"Excel - |.docx", u"", u"Word - Report"},
        {u"Word - Report.docx", u"|Word - |.docx", u"", u"Word - Report.docx"},
        {u"Word - Report.docx", u"Word - ||.docx", u"", u"Report.docx"},
        {u"aabb", u"ab", u"", std::nullopt},
        {u"", u"", u"", std::nullopt},
        {u"T", u"", u"<<PRINTER_NAME>> <<PRINTER_NAME>> ", u"Letters <<PRINTER_NAME>> T"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendToVLDB::documentName(c.title, c.truncations, c.prefix, u"Letters"), c.expected);
}

// A printer whose capture library is the scripted stub, and this test as the starter.
class SendToVLDBTest : public prntest::SpoolFixture {
protected:
    void SetUp() override
    {
        // The base class comes first, as the calls below need its printer.
        SpoolFixture::SetUp();
        startPrinterLog(TAG_PRINT_PROCESSOR);
        useLibrary(VL_STUB_CAPTURE_PATH);
        ASSERT_TRUE(letters().setValue(u"VLDocumentNamePrefix", prn::PrinterValue::text(u"<<PRINTER_NAME>>: ")));
        ASSERT_TRUE(PrinterSettings::setCfgId(u"Letters", u"cfg-7"));
        ASSERT_TRUE(sync.create(JOB, 0));
    }
    void TearDown() override
    {
        const std::u16string name = ModuleSync::syncName(u"Letters", JOB);
        for (auto object : {name, name + u".MEM"})
            ::shm_unlink(prn::posixObjectName(object).c_str());
    }
    void useLibrary(const std::string& name)
    {
        ASSERT_TRUE(letters().setValue(u"VLDLLName", prn::PrinterValue::text(prn::toUtf16(name))));
    }
    // The starter's side: waits for the print processor and reads the id.
    std::future<std::optional<std::u16string>> starter()
    {
        // The work runs in its own thread so that the test can go on to finalize. nullopt stands
        // for a semaphore that could not be opened or a signal that did not come within 5 seconds,
        // so a silent sender fails the test and does not hang it.
        return std::async(std::launch::async, [this]() -> std::optional<std::u16string> {
            auto waiting = sync.open(JOB, ModuleSync::KIND_WAIT);
            if (!waiting || !waiting->wait(5s))
                return std::nullopt;
            return waiting->getPackId();
        });
    }
    std::string calls() const { return readAll(callsPath); }

    // A fresh job per case: the starter leaves the units it was woken with.
    void nextJob()
    {
        // A unit left over would wake the next starter before its id was stored.
        prn::NamedSemaphore::remove(ModuleSync::syncName(u"Letters", JOB));
        ASSERT_TRUE(sync.create(JOB, 0));
    }

    // The objects' names are machine-wide: tests running in parallel use their own job.
    const std::uint32_t JOB = 1000000 + static_cast<std::uint32_t>(::getpid());
    std::filesystem::path callsPath = dir.path() / "calls.txt";
    prntest::ScopedEnv callsEnv{"VL_STUB_CALLS", callsPath.string()};
    prntest::ScopedEnv createEnv{"VL_STUB_CREATE", std::nullopt};
    prntest::ScopedEnv closeEnv{"VL_STUB_CLOSE", std::nullopt};
    ModuleSync sync{u"Letters"};
};

TEST_F(SendToVLDBTest, CapturesTheDocumentAndHandsTheIdToTheStarter)
{
    PrnHandleOrName printer{u"Letters"};
    SendToVLDB sender(printer, JOB, u"Invoice", nullptr);
    ASSERT_TRUE(sender.init());
    const std::string page(10, 'p');
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sender.sendPage(page.data(), 10));
    // Started before finalize, so that a reader is there when the id is handed over.
    auto id = starter();
    EXPECT_TRUE(sender.finalize(true, true, nullptr));
    EXPECT_EQ(id.get(), u"stub-1");
    // The first line joins the prefixed name and the configuration id; the last carries the
    // document id and the number of pages sent.
    EXPECT_EQ(calls(), "create Letters: Invoice|cfg-7\npage 10\npage 10\npage 10\nclose stub-1 3\n");
    EXPECT_EQ(PrinterSettings::cfgId(u"Letters"), u"cfg-7");
}

// When create answers 2, the printer loses its stored configuration id. When close answers 2, the
// starter is not given stub-1. When close answers 0, an abort follows, yet the id is still handed
// over. A job that finalize is told has failed is aborted and never closed. If create fails, the
// starter still gets an id and is not left waiting. In each row finalize returns its first
// argument, even where close answers 0.
TEST_F(SendToVLDBTest, LibraryAnswersDecideWhatTheStarterGets)
{
    struct Case {
        const char* create;
        const char* close;
        bool ok;
        bool initialised;
        std::u16string handedOver;
        std::string calls;
        std::u16string cfgAfter;
    } cases[] = {
        {"2", "1", true, true, u"stub-1", "create Letters: Invoice|cfg-7\nclose stub-1 0\n", u""},
        {"1", "2", true, true, u"", "create Letters: Invoice|cfg-7\nclose stub-1 0\n", u"cfg-7"},
        {"1", "0", true, true, u"stub-1", "create Letters: Invoice|cfg-7\nclose stub-1 0\nabort\n", u"cfg-7"},
        {"1", "1", false, true, u"stub-1", "create Letters: Invoice|cfg-7\nabort\n", u"cfg-7"},
        {"0", "1", false, false, u"stub-1", "create Letters: Invoice|cfg-7\nabort\nabort\n", u"cfg-7"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(callsPath);
        nextJob();
        ASSERT_TRUE(PrinterSettings::setCfgId(u"Letters", u"cfg-7"));
        prntest::ScopedEnv create("VL_STUB_CREATE", std::string(c.create));
        prntest::ScopedEnv close("VL_STUB_CLOSE", std::string(c.close));
        PrnHandleOrName printer{u"Letters"};
        SendToVLDB sender(printer, JOB, u"Invoice", nullptr);
        EXPECT_EQ(sender.init(), c.initialised) << c.create << c.close;
        auto id = starter();
        EXPECT_EQ(sender.finalize(c.ok, true, nullptr), c.ok);
        EXPECT_EQ(id.get(), c.handedOver) << c.create << c.close;
        EXPECT_EQ(calls(), c.calls) << c.create << c.close;
        EXPECT_EQ(PrinterSettings::cfgId(u"Letters"), c.cfgAfter) << c.create << c.close;
    }
}

TEST_F(SendToVLDBTest, ADeviceModeThatHidesTheClientOpensNoRendezvous)
{
    struct Case {
        std::int32_t frequency;
        bool signals;
    } cases[] = {{-1, false}, {0, true}, {60, true}};
    for (const auto& c : cases) {
        std::string deviceMode(prn::DeviceModeLayout::PUBLIC_SIZE, '\0');
        // Writes the number with its low byte first: 60 becomes 3c 00 00 00, and -1 becomes four
        // ff bytes. Of the three values, -1 alone keeps the starter from being signalled.
        for (int i = 0; i < 4; ++i)
            deviceMode[prn::DeviceModeLayout::DISPLAY_FREQUENCY_OFFSET + i] = static_cast<char>((c.frequency >> (8 * i)) & 0xFF);
        PrnHandleOrName printer{u"Letters"};
        SendToVLDB sender(printer, JOB, u"Invoice", &deviceMode);
        EXPECT_EQ(sender.signalsStarter(), c.signals) << c.frequency;
    }
    std::string hidden(prn::DeviceModeLayout::PUBLIC_SIZE, '\0');
    hidden.replace(prn::DeviceModeLayout::DISPLAY_FREQUENCY_OFFSET, 4, "\xff\xff\xff\xff");
    PrnHandleOrName printer{u"Letters"};
    SendToVLDB sender(printer, JOB, u"Invoice", &hidden);
    // The document is still captured to its end; just the hand-over is left out, so there is
    // neither a unit in the semaphore nor a block of memory.
    ASSERT_TRUE(sender.init());
    EXPECT_TRUE(sender.finalize(true, true, nullptr));
    auto semaphore = prn::NamedSemaphore::open(ModuleSync::syncName(u"Letters", JOB));
    ASSERT_TRUE(semaphore);
    EXPECT_FALSE(semaphore->wait(0ms)) << "not signalled";
    EXPECT_FALSE(prn::SharedMemory::open(ModuleSync::syncName(u"Letters", JOB) + u".MEM"));
}

TEST_F(SendToVLDBTest, RefusedOrIncompleteLibrariesAreNotUsed)
{
    // The first row gives a bare file name, which is looked up in VL_LIB_DIR. Names that climb out
    // of that folder or go below it are refused, even where the file exists. The last library is
    // found but has no function to close a document, so it is not used either.
    const std::filesystem::path stubFolder = std::filesystem::path(VL_STUB_CAPTURE_PATH).parent_path();
    prntest::ScopedEnv libDir("VL_LIB_DIR", stubFolder.string());
    struct Case {
        std::string name;
        bool loads;
        std::string line;
    } cases[] = {
        {std::filesystem::path(VL_STUB_CAPTURE_PATH).filename().string(), true, ""},
        {"../" + std::filesystem::path(VL_STUB_CAPTURE_PATH).filename().string(), false, "loading the VL DLL(../"},
        {"sub/x.so", false, "loading the VL DLL(sub/x.so)"},
        {"no-such-library.so", false, "loading the VL DLL(no-such-library.so)"},
        {VL_STUB_CAPTURE_NOCLOSE_PATH, false, "closeDoc:(nil)"},
    };
    for (const auto& c : cases) {
        useLibrary(c.name);
        // Each case starts a new log, so a line from an earlier case cannot satisfy the search
        // below.
        std::filesystem::remove(printerLogPath());
        PrnHandleOrName printer{u"Letters"};
        SendToVLDB sender(printer, JOB, u"Invoice", nullptr);
        EXPECT_EQ(sender.init(), c.loads) << c.name;
        const std::string log = readAll(printerLogPath());
        EXPECT_NE(log.find(c.line), std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(sender.sendPage("x", 1), c.loads) << "pages go only to a bound library";
        nextJob();
    }
}

} // namespace
