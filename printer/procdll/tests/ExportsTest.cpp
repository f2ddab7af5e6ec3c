/*
 * Drives the print processor's entry points through the library that ProcFixture loads, and fixes
 * the error each refusal leaves, the layout of the datatype list and the size of the capabilities
 * block. Open, print, control, close and the datatype listing report failure by their result and
 * leave the code for lib.lastError(), so it is read right after the call. The capabilities call
 * returns its code directly.
 */
#include "ProcFixture.h"

#include "printer/common/PrinterLog.h"

#include <cstring>

namespace {

using proctest::ProcFixture;

TEST_F(ProcFixture, OnlyTheProcessorsExportsAreVisible)
{
    ASSERT_TRUE(lib.module);
    // One mangled C++ member and two plain function names: neither kind may be reachable through
    // dlsym.
    for (const char* hidden : {"_ZN5vlprn10JobControl5pauseEv", "startPrinterLog", "handleToDataPtr"})
        EXPECT_EQ(dlsym(lib.module, hidden), nullptr) << hidden;
    EXPECT_TRUE(lib.open && lib.print && lib.control && lib.close && lib.datatypes && lib.capabilities);
}

TEST_F(ProcFixture, FailuresLeaveTheirLastErrors)
{
    installPrinter({{u"VLPrinterPurpose", prn::PrinterValue::text(u"RAW")}});
    const std::uint32_t job = submit("x");
    VL_PRINTPROCESSOROPENDATA empty{nullptr, u"", nullptr, u"doc", job, nullptr, printerName.c_str()};
    // The error shows which check comes first. Opening "Nobody" with the empty datatype gives
    // 1804, because the datatype is refused before the printer is looked at; further down the same
    // printer with "TEXT" gives 87.
    struct Case {
        const char* what;
        std::function<bool()> call;
        std::uint32_t error;
    } cases[] = {
        {"no open data", [&] { return lib.open(printerName.c_str(), nullptr) != nullptr; }, 87},
        {"empty datatype", [&] { return lib.open(printerName.c_str(), &empty) != nullptr; }, 1804},
        {"no such printer", [&] { return lib.open(u"Nobody", &empty) != nullptr; }, 1804},
        {"print on a foreign pointer", [&] { int word = 0x56504C50; return lib.print(&word, u"x") != 0; }, 6},
        {"control on null", [&] { return lib.control(nullptr, 1) != 0; }, 6},
        {"close on a foreign pointer", [&] { char bytes[64]{}; return lib.close(bytes) != 0; }, 6},
        {"enumeration at level 2", [&] { std::uint32_t n, c; return lib.datatypes(nullptr, u"p", 2, nullptr, 0, &n, &c) != 0; }, 87},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(lib.lastError(), c.error) << c.what;
    }

    VL_PRINTPROCESSOROPENDATA text{nullptr, u"TEXT", nullptr, u"doc", job, nullptr, printerName.c_str()};
    void* handle = lib.open(u"Nobody", &text);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(lib.lastError(), 87u) << "a printer that cannot be opened";
    handle = lib.open(printerName.c_str(), &text);
    ASSERT_NE(handle, nullptr) << "any datatype opens; the purpose decides";
    // The handle is open but not printing yet, and here an unknown command is refused; RawJobTest
    // shows the same command accepted once the job has ended.
    EXPECT_FALSE(lib.control(handle, 9));
    EXPECT_EQ(lib.lastError(), 1803u);
    EXPECT_TRUE(lib.close(nullptr));
    EXPECT_TRUE(lib.close(handle));
    EXPECT_FALSE(lib.close(handle)) << "a closed handle is refused";
    EXPECT_EQ(lib.lastError(), 6u);
}

TEST_F(ProcFixture, AFailedPrinterCheckRefusesTheOpen)
{
    installPrinter();
    // A copy of the installed settings with one field changed, so the driver name alone is what
    // makes the open fail.
    prn::PrinterInfo2 info = *printer().info2();
    info.driverName = u"Another Driver";
    ASSERT_TRUE(printer().setInfo2(info));
    const std::uint32_t job = submit("x");
    EXPECT_EQ(open(job), nullptr);
    EXPECT_EQ(lib.lastError(), 87u);
    EXPECT_NE(prntest::readAll(vlprn::logFolder("Log") / "LettrovePrinter.log").find("OpenPrintProcessor arg check failed with"),
              std::string::npos);
}

TEST_F(ProcFixture, DatatypesFillTheBufferFromBothEnds)
{
    ASSERT_TRUE(lib.module);
    std::uint32_t needed = 0;
    std::uint32_t count = 99;
    // One byte too few. Six 8-byte pointers take 48 bytes and the UTF-16 strings with their
    // terminators 8 + 4 * 26 + 10 = 122, together 170. The count starts at 99 to show that a
    // failure resets it.
    std::vector<std::uint8_t> small(169);
    EXPECT_FALSE(lib.datatypes(nullptr, u"p", 1, small.data(), 169, &needed, &count));
    EXPECT_EQ(needed, 170u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(lib.lastError(), 122u);

    // At 170 the pointers and strings touch; at 200 the strings start at 200 - 122 = 78, which
    // leaves 30 unused bytes after the pointers.
    for (std::uint32_t size : {170u, 200u}) {
        std::vector<std::uint8_t> buffer(size, 0xEE);
        ASSERT_TRUE(lib.datatypes(u"", u"p", 1, buffer.data(), size, &needed, &count));
        ASSERT_EQ(count, 6u);
        const char16_t* names[6];
        std::memcpy(names, buffer.data(), sizeof names);
        const std::u16string expected[] = {u"RAW", u"NT EMF 1.003", u"NT EMF 1.006", u"NT EMF 1.007", u"NT EMF 1.008", u"TEXT"};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(std::u16string(names[i]), expected[i]);
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(names[5]) + 10, buffer.data() + size)
            << "the strings end at the buffer's end";
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(names[0]), buffer.data() + size - 122)
            << "the first entry's string is the front one";
    }
}

TEST_F(ProcFixture, CapabilitiesNeedSixteenBytes)
{
    ASSERT_TRUE(lib.module);
    std::uint32_t needed = 0;
    std::uint8_t buffer[16];
    EXPECT_EQ(lib.capabilities(u"RAW", 0, buffer, 15, &needed), 122u);
    EXPECT_EQ(needed, 16u);
    EXPECT_EQ(lib.capabilities(nullptr, 0, buffer, 16, &needed), 87u);
    // Must stop the test on failure, since the buffer has no initial value and is copied into caps
    // next.
    ASSERT_EQ(lib.capabilities(u"NT EMF 1.008", 0, buffer, 16, &needed), 0u);
    VL_PRINTPROCESSOR_CAPS_1 caps;
    std::memcpy(&caps, buffer, sizeof caps);
    EXPECT_EQ(caps.dwLevel, 1u);
    EXPECT_EQ(caps.dwNupOptions, 1u);
    EXPECT_EQ(caps.dwPageOrderFlags, 0u);
    EXPECT_EQ(caps.dwNumberOfCopies, 1u);
}

} // namespace
