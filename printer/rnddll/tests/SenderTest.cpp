// How a document's pages leave the driver: the spool stream for the print processor, or the
// capture library directly.
#include "DriverHarness.h"

#include "printer/platform/LastError.h"
#include "printer/platform/WideText.h"

#include "platform/emf/CustomComment.h"
#include "platform/emf/RecordTypes.h"

#include <fstream>
#include <sstream>

namespace rndtest {
namespace {

// A failed start must leave this as the last error; the test sets the error to 0 beforehand, so
// the value has to come from the start call itself.
constexpr ULONG ERROR_NOT_READY = 21;

// Looks only at the first EMF record in the spool record's body. The result is empty when the body
// holds no record or when that record is not a custom comment, so callers assert it before reading
// fields.
std::optional<emf::CustomComment> commentOf(const SpoolRecord& r)
{
    emf::RecordWalker walker{emf::ByteView(r.body)};
    emf::Record record;
    if (!walker.next(record))
        return std::nullopt;
    return emf::readCustomComment(record);
}

using Sender = DriverHarness;

TEST_F(Sender, TheSpoolStreamCarriesHeaderMarkerPagesAndTheReferencedList)
{
    struct Case {
        int pages;
        FLONG flags;
        bool result;
    };
    // The empty and the aborted document go through the same checks as the full one: even with
    // ED_ABORTDOC the closing list must be in the stream, and only the result of endDoc differs.
    for (const Case& c : {Case{2, 0, true}, Case{0, 0, true}, Case{1, ED_ABORTDOC, false}}) {
        SCOPED_TRACE("pages " + std::to_string(c.pages) + " flags " + std::to_string(c.flags));
        openDevice();
        ASSERT_TRUE(startDoc());
        auto red = gdi::Brush::solid(0x0000FF);
        for (int p = 0; p < c.pages; ++p) {
            ASSERT_TRUE(startPage());
            // The second corner moves with the page number, so the two pages differ in content.
            auto path = gdi::Path::polyline({{10, 10}, {100 + p, 10}, {100, 100}}, true);
            ASSERT_TRUE(fillPath(&path, red));
            ASSERT_TRUE(sendPage());
        }
        EXPECT_EQ(endDoc(c.flags) != 0, c.result);

        const auto records = spoolRecords(jobData());
        // Header, marker and list surround the pages: two pages give 5 records, none gives 3.
        ASSERT_EQ(records.size(), static_cast<std::size_t>(c.pages) + 3);
        EXPECT_EQ(records[0].type, 0u);
        EXPECT_TRUE(records[0].body.empty()) << "{0, 8}";
        const auto marker = commentOf(records[1]);
        ASSERT_TRUE(marker);
        EXPECT_EQ(records[1].type, 12u);
        EXPECT_EQ(records[1].body.size(), 28u);
        EXPECT_EQ(marker->kind, static_cast<std::uint16_t>(emf::CommentKind::PassThrough));
        EXPECT_EQ(marker->first, 0u);
        EXPECT_EQ(marker->second, 0u);
        // Page p is record 2 + p, after the header and the marker, and its body must begin with an
        // EMF header record.
        for (int p = 0; p < c.pages; ++p)
            EXPECT_EQ(emf::ByteView(records[2 + p].body).u32(0), emf::rec::HEADER);
        const auto list = commentOf(records.back());
        ASSERT_TRUE(list);
        EXPECT_EQ(records.back().type, 12u);
        EXPECT_EQ(list->kind, static_cast<std::uint16_t>(emf::CommentKind::ReferencedPages));
        EXPECT_TRUE(emf::readReferencedPages(*list).empty());
    }
}

TEST_F(Sender, AShortOrFailedWriteFailsTheDocumentCallThatMadeIt)
{
    // Writes of a one-page document: 1 header, 2-3 marker, 4-5 page, 6-7 referenced list.
    struct Case {
        const char* name;
        prn::PrinterHandle::WriteFaults faults;
        const char* failingCall;
    };
    // The first number of a fault is the write that fails and the second the write that falls
    // short, counted from 1, with 0 for no such fault. So {0, 4} cuts the page's head short: the
    // start has made writes 1 to 3 by then and succeeds, and sendPage is the call that fails.
    const Case cases[] = {
        {"short header", {0, 1}, "start"},   {"failing marker head", {2, 0}, "start"},
        {"short marker", {0, 3}, "start"},   {"short page head", {0, 4}, "page"},
        {"failing page", {5, 0}, "page"},    {"short list head", {0, 6}, "end"},
        {"failing list", {7, 0}, "end"},
    };
    // One device serves all cases, so every start after the first also shows that a failed
    // document does not block the next one.
    openDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string call = c.failingCall;
        // The job is started on the printer handle and not through the harness, so that the faults
        // can be set between the job's start and startDoc; write 1 is then the stream header.
        auto id = printerHandle().startJob({u"ann", u"Invoice 7", u"NT EMF 1.008", {}});
        ASSERT_TRUE(id);
        printerHandle().injectFaults(c.faults);
        std::u16string name = u"Invoice 7";
        prn::setLastError(0);
        const bool started = device().startDoc(&name, *id);
        EXPECT_EQ(started, call != "start");
        if (!started) {
            EXPECT_EQ(prn::getLastError(), ERROR_NOT_READY);
            continue;
        }
        ASSERT_TRUE(startPage());
        EXPECT_EQ(sendPage() != 0, call != "page");
        // After a failed page the document must still end successfully; only a fault in the list's
        // own writes fails this call.
        EXPECT_EQ(endDoc() != 0, call != "end");
    }
}

TEST_F(Sender, ADirectPrinterHandsThePagesToTheCaptureLibraryUnlessTheProcessorIsForced)
{
    // The capture stub's calls are read back from this file, whose path it gets through the
    // environment.
    const auto calls = dir.path() / "calls.txt";
    prntest::ScopedEnv callsEnv{"VL_STUB_CALLS", calls.string()};
    struct Case {
        const char* name;
        std::uint32_t attributes;
        bool forceProcessor;
        bool direct;
    };
    // Only the direct attribute by itself leads to the capture library. The network attribute or
    // the forcing value sends the same page through the spool stream.
    const Case cases[] = {
        {"direct", prn::PRINTER_ATTRIBUTE_DIRECT, false, true},
        {"direct, forced through the processor", prn::PRINTER_ATTRIBUTE_DIRECT, true, false},
        {"direct network printer", prn::PRINTER_ATTRIBUTE_DIRECT | prn::PRINTER_ATTRIBUTE_NETWORK, false, false},
        {"spooled", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must see only its own calls. When the stub is not called the file stays
        // absent, and reading it below yields an empty string.
        std::filesystem::remove(calls);
        std::map<std::u16string, prn::PrinterValue> values{
            {u"VLDLLName", prn::PrinterValue::text(prn::toUtf16(VL_STUB_CAPTURE_PATH))}};
        // The forcing value is binary data of a single byte 1, not a number or a text.
        if (c.forceProcessor)
            values[u"VLAlwaysSendByPrnProc"] = prn::PrinterValue{prn::ValueType::Binary, std::string(1, '\1')};
        installPrinter(c.attributes, values);
        openDevice();
        auto red = gdi::Brush::solid(0x0000FF);
        auto path = gdi::Path::polyline({{10, 10}, {100, 10}, {100, 100}}, true);
        ASSERT_TRUE(startDoc());
        ASSERT_TRUE(startPage());
        ASSERT_TRUE(fillPath(&path, red));
        ASSERT_TRUE(sendPage());
        ASSERT_TRUE(endDoc());
        std::ifstream in(calls);
        std::stringstream stub;
        stub << in.rdbuf();
        if (c.direct) {
            EXPECT_TRUE(jobData().empty());
            EXPECT_EQ(stub.str().substr(0, 7), "create ");
            EXPECT_NE(stub.str().find("\npage "), std::string::npos);
            EXPECT_NE(stub.str().find("\nclose stub-1 1"), std::string::npos) << stub.str();
        } else {
            EXPECT_EQ(stub.str(), "");
            // Header, marker, one page and the referenced list.
            EXPECT_EQ(spoolRecords(jobData()).size(), 4u);
        }
    }
}

} // namespace
} // namespace rndtest
