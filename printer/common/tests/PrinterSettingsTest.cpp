/*
 * Stores values on a test printer and checks what the settings functions and the configuration
 * check make of them. A value is written through the printer itself and read back through a
 * PrnHandleOrName, which is built from a name or from an open printer. Where a value is absent or
 * has the wrong size, the getters fall back to defaults. The configuration check compares the
 * installed driver, print processor and attributes with the configured ones, and repairs one
 * difference in a call if asked to.
 */
#include "printer/common/PrinterCheck.h"
#include "printer/common/PrinterSettings.h"

#include "SpoolFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace {

using namespace vlprn;
using prntest::SpoolFixture;

class PrinterSettingsTest : public SpoolFixture {};

TEST_F(PrinterSettingsTest, APrinterWithoutValuesOrWithoutPrinterGivesTheDefaults)
{
    // A printer that does not exist reads like one without values, so these getters cannot be used
    // to find out whether a printer is there.
    for (std::u16string name : {u"Letters", u"No such printer"}) {
        PrnHandleOrName printer{std::u16string_view(name)};
        EXPECT_EQ(PrinterSettings::printerPurpose(printer), 'E');
        EXPECT_EQ(PrinterSettings::driverName(printer), u"VellomarVR6.6.0");
        EXPECT_EQ(PrinterSettings::printProcessorName(printer), u"VellomarVRProcessor6.6.0");
        EXPECT_EQ(PrinterSettings::captureLibraryName(printer), u"VLAPINT.DLL");
        EXPECT_EQ(PrinterSettings::documentNamePrefix(printer), u"");
        EXPECT_EQ(PrinterSettings::titleTruncations(printer), u"");
        EXPECT_EQ(PrinterSettings::outFileFolder(printer), u"C:\\Program Files\\Corbanel\\Client\\");
        EXPECT_EQ(PrinterSettings::outFileTemplate(printer), u"#D9#_#I12#.prn");
        EXPECT_FALSE(PrinterSettings::alwaysSendByPrnProc(printer));
        PaperSize paper = PrinterSettings::paperSize(printer);
        EXPECT_EQ(paper.form, u"A4");
        EXPECT_EQ(paper.code, 9);
        // A4 measures 210 by 297 mm, so width and height are in tenths of a millimetre.
        EXPECT_EQ(paper.width, 2100);
        EXPECT_EQ(paper.height, 2970);
    }
}

TEST_F(PrinterSettingsTest, OnlyAPurposeStartingWithECaptures)
{
    // The first byte alone decides, and its case counts: EMF please captures, e does not. Text and
    // binary values are treated alike here.
    struct Case {
        prn::PrinterValue value;
        bool captures;
    } cases[] = {
        {prn::PrinterValue::text(u"E"), true},
        {prn::PrinterValue::text(u"EMF please"), true},
        {prn::PrinterValue{prn::ValueType::Binary, "E"}, true},
        {prn::PrinterValue::text(u""), false}, // an empty text still holds its NUL: read, first byte 0
        {prn::PrinterValue{prn::ValueType::Binary, ""}, true},
        {prn::PrinterValue::text(u"e"), false},
        {prn::PrinterValue::text(u"R"), false},
        {prn::PrinterValue::text(u"Raw"), false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(letters().setValue(u"VLPrinterPurpose", c.value));
        PrnHandleOrName printer{u"Letters"};
        EXPECT_EQ(PrinterSettings::capturesEmf(printer), c.captures) << c.value.bytes.size();
    }
}

TEST_F(PrinterSettingsTest, StoredValuesWinOverDefaults)
{
    // Builds the stored layout by hand: 64 bytes for the form name, padded with zeros, then three
    // 16-bit numbers with the low byte first. Bytes 28 08 are 0x0828, which is 2088, and e4 0a are
    // 0x0AE4, which is 2788. The length 6 has to be given because the bytes contain a NUL.
    std::string paper = prn::PrinterValue::text(u"Letter").bytes;
    paper.resize(64, '\0');
    paper += std::string("\x01\x00\x28\x08\xe4\x0a", 6);
    ASSERT_TRUE(letters().setValue(u"VLPaperSize", {prn::ValueType::Binary, paper}));
    ASSERT_TRUE(letters().setValue(u"VLDLLName", prn::PrinterValue::text(u"libVLBIDLL.so")));
    ASSERT_TRUE(letters().setValue(u"VLAlwaysSendByPrnProc", {prn::ValueType::Binary, std::string("\x02", 1)}));
    PrnHandleOrName printer{u"Letters"};
    EXPECT_EQ(PrinterSettings::captureLibraryName(printer), u"libVLBIDLL.so");
    EXPECT_TRUE(PrinterSettings::alwaysSendByPrnProc(printer));
    PaperSize read = PrinterSettings::paperSize(printer);
    EXPECT_EQ(read.form, u"Letter");
    EXPECT_EQ(read.code, 1);
    EXPECT_EQ(read.width, 2088);
    EXPECT_EQ(read.height, 2788);

    // One byte short of the 70, the whole value is dropped: the form name goes back to A4 although
    // its own bytes are intact.
    paper.pop_back();
    ASSERT_TRUE(letters().setValue(u"VLPaperSize", {prn::ValueType::Binary, paper}));
    EXPECT_EQ(PrinterSettings::paperSize(printer).form, u"A4") << "69 bytes are not a paper";
}

// The caller gets the old count and the printer keeps that count plus one. Three bytes are not a
// number, so that row starts again at 0, while four binary bytes are read like a dword. After
// 0xFFFFFFFF the addition wraps, and 0 is stored.
TEST_F(PrinterSettingsTest, TheCounterGivesTheStoredCountAndStoresTheNext)
{
    struct Case {
        std::optional<prn::PrinterValue> stored;
        std::uint32_t given;
    } cases[] = {
        {std::nullopt, 0},
        {prn::PrinterValue::dword(41), 41},
        {prn::PrinterValue{prn::ValueType::Binary, std::string("\x05\x00\x00", 3)}, 0},
        {prn::PrinterValue{prn::ValueType::Binary, std::string("\x07\x00\x00\x00", 4)}, 7},
        {prn::PrinterValue::dword(0xFFFFFFFF), 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(prn::Printer::install(installedInfo(), {}));
        if (c.stored) {
            ASSERT_TRUE(letters().setValue(u"VLOutTemplateIdx", *c.stored));
        }
        PrnHandleOrName printer{u"Letters"};
        EXPECT_EQ(PrinterSettings::takeOutTemplateIndex(printer), c.given);
        auto after = letters().value(u"VLOutTemplateIdx");
        ASSERT_TRUE(after);
        EXPECT_EQ(after->bytes, prn::PrinterValue::dword(c.given + 1).bytes);
    }
}

TEST_F(PrinterSettingsTest, TwoProcessesNeverTakeTheSameCount)
{
    constexpr int READS = 1000;
    int pipes[2][2];
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        ASSERT_EQ(::pipe(pipes[writer]), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child collects its counts and writes them in one go. At no more than five bytes for
        // each of 1000 counts, they fit into a pipe of Linux's usual size, so the write does not
        // wait for the parent.
        if (pid == 0) {
            ::close(pipes[writer][0]);
            PrnHandleOrName printer{u"Letters"};
            std::string counts;
            for (int i = 0; i < READS; ++i)
                counts += std::to_string(PrinterSettings::takeOutTemplateIndex(printer)) + "\n";
            bool ok = ::write(pipes[writer][1], counts.data(), counts.size()) == static_cast<ssize_t>(counts.size());
            ::_exit(ok ? 0 : 1);
        }
        ::close(pipes[writer][1]);
        children.push_back(pid);
    }
    std::set<std::uint32_t> seen;
    for (int writer = 0; writer < 2; ++writer) {
        std::string text;
        char buffer[4096];
        // read returns 0 once no process holds the write end. For that the parent closed its own
        // copy above, before the next fork, so the second child did not inherit it.
        for (ssize_t n; (n = ::read(pipes[writer][0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(pipes[writer][0]);
        std::istringstream lines(text);
        for (std::uint32_t count; lines >> count;)
            seen.insert(count);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A count taken twice would enter the set once and leave it smaller than 2000.
    EXPECT_EQ(seen.size(), 2u * READS);
}

TEST_F(PrinterSettingsTest, TheConfigurationIdIsKeptPerUserAndPrinter)
{
    EXPECT_EQ(PrinterSettings::cfgId(u"Letters"), u"");
    ASSERT_TRUE(PrinterSettings::setCfgId(u"Letters", u"cfg-7"));
    ASSERT_TRUE(PrinterSettings::setCfgId(u"\\\\server\\Invoices", u"cfg-9"));
    EXPECT_EQ(PrinterSettings::cfgId(u"Letters"), u"cfg-7");
    EXPECT_EQ(PrinterSettings::cfgId(u"\\\\server\\Invoices"), u"cfg-9");
    ASSERT_TRUE(PrinterSettings::setCfgId(u"Letters", u""));
    EXPECT_EQ(PrinterSettings::cfgId(u"Letters"), u"");
    struct stat st {};
    // The ids are kept in a file that just its owner may read and write.
    ASSERT_EQ(::stat((dir.path() / "local" / "Vellomar" / "registry.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PrinterSettingsTest, HolderRefusesOverlongNamesAndLearnsTheNameFromThePrinter)
{
    PrnHandleOrName named{u"Letters"};
    // 2047 characters is the longest name taken. A refused name leaves the old one in place, while
    // an accepted one is not checked against the installed printers: the handle is simply null.
    EXPECT_FALSE(named.setName(std::u16string(2048, u'n')));
    EXPECT_EQ(named.name(), u"Letters");
    EXPECT_TRUE(named.setName(std::u16string(2047, u'n')));
    EXPECT_EQ(named.getHandle(), nullptr);

    prn::Printer spoolers = letters();
    PrnHandleOrName borrowed{&spoolers};
    EXPECT_EQ(borrowed.name(), u"Letters");

    struct Case {
        std::uint32_t attributes;
        bool directAndLocal;
        bool local;
    } cases[] = {
        {0, false, true},
        {prn::PRINTER_ATTRIBUTE_DIRECT, true, true},
        {prn::PRINTER_ATTRIBUTE_DIRECT | prn::PRINTER_ATTRIBUTE_NETWORK, false, false},
        {prn::PRINTER_ATTRIBUTE_NETWORK, false, false},
    };
    for (const auto& c : cases) {
        auto info = installedInfo();
        info.attributes = c.attributes;
        // The change is made through spoolers and must show in borrowed, so the attributes have to
        // be read anew for each question.
        ASSERT_TRUE(spoolers.setInfo2(info));
        EXPECT_EQ(borrowed.isDirectAndLocal(), c.directAndLocal) << c.attributes;
        EXPECT_EQ(borrowed.isLocal(), c.local) << c.attributes;
    }
    // A printer that cannot be read is answered like one with no attributes set: local, but not
    // direct.
    PrnHandleOrName missing{u"No such printer"};
    EXPECT_FALSE(missing.isDirectAndLocal());
    EXPECT_TRUE(missing.isLocal());
}

class PrinterCheckTest : public SpoolFixture {};

// The order is driver (20), print processor (30), raw-only attribute (40), and the check stops at
// the first difference. In the third row all three differ: the call reports 20 and resets the
// driver, so the second call reports 30. Without the repair, as in the second row, it reports 20
// again.
TEST_F(PrinterCheckTest, ReportsAndRepairsOnlyTheFirstDifference)
{
    struct Case {
        std::u16string driver;
        std::u16string processor;
        std::uint32_t attributes;
        bool fix;
        int expected;
        std::u16string message;
        int afterwards;
    } cases[] = {
        {u"VellomarVR6.6.0", u"VellomarVRProcessor6.6.0", 0, true, 0, u"untouched", 0},
        {u"Other driver", u"Other processor", prn::PRINTER_ATTRIBUTE_RAW_ONLY, false, 20,
         u"Driver should not be changed!", 20},
        {u"Other driver", u"Other processor", prn::PRINTER_ATTRIBUTE_RAW_ONLY, true, 20,
         u"Driver should not be changed!\nDriver name internally reset to configured value.", 30},
        {u"VellomarVR6.6.0", u"Other processor", prn::PRINTER_ATTRIBUTE_RAW_ONLY, true, 30,
         u"Print processor should not be changed!\nProcessor internally reset to configured value.", 40},
        {u"VellomarVR6.6.0", u"VellomarVRProcessor6.6.0", prn::PRINTER_ATTRIBUTE_RAW_ONLY | 0x4, true, 40,
         u"Advanced printing setting is not set correctly. \nOption internally reset to checked.", 0},
    };
    for (const auto& c : cases) {
        auto info = installedInfo();
        info.driverName = c.driver;
        info.printProcessor = c.processor;
        info.attributes = c.attributes;
        ASSERT_TRUE(prn::Printer::install(info, {}));
        PrnHandleOrName printer{u"Letters"};
        std::u16string message = u"untouched";
        EXPECT_EQ(VL_PrnCfgLib::VLcheckPrinterConfig(c.fix, message, printer), c.expected);
        // Compared before the second call, which writes to the same string when it finds a
        // difference. With no difference the message stays as it was.
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(VL_PrnCfgLib::VLcheckPrinterConfig(false, message, printer), c.afterwards) << c.expected;
    }
    // This looks at the printer as the last row left it, so that row must stay last.
    EXPECT_EQ(letters().info2()->attributes, 0x4u) << "only the raw-only bit is cleared";

    PrnHandleOrName missing{u"No such printer"};
    std::u16string message;
    EXPECT_EQ(VL_PrnCfgLib::VLcheckPrinterConfig(true, message, missing), 1);
    EXPECT_EQ(message, u"Unexpected error: Retrieving printer configuration failed!");
}

TEST_F(PrinterCheckTest, TheCheckUsesTheConfiguredNames)
{
    auto info = installedInfo();
    // The driver differs from the default but matches the printer's own VLDriverName, and that
    // stored name is what the check compares with.
    info.driverName = u"Site driver";
    ASSERT_TRUE(prn::Printer::install(info, {{u"VLDriverName", prn::PrinterValue::text(u"Site driver")}}));
    PrnHandleOrName printer{u"Letters"};
    std::u16string message;
    EXPECT_EQ(VL_PrnCfgLib::VLcheckPrinterConfig(false, message, printer), 0);
}

} // namespace
