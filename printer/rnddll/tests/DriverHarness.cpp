/*
 * Builds the binary input a printer driver reads, calls the driver through its function table and
 * reads back the spool data it produced. The free functions pack device modes and paper data, and
 * split spool data and pages into records. The fixture goes from installPrinter to openDevice,
 * which gives the drawing calls their surface, and then to startDoc. The job id kept there is how
 * jobData finds the file, from which storedPages and then pages take their result.
 */
#include "DriverHarness.h"

#include "outside/libVLMeta/page/PageRebuild.h"
#include "outside/libVLMeta/page/tests/PageList.h"
#include "printer/common/PrinterSettings.h"

#include "platform/emf/ByteView.h"

#include <fstream>
#include <sstream>

namespace rndtest {

// The bytes go in by hand at the offsets of a Windows DEVMODEW, low byte first, so 600 (0x0258) at
// offset 90 becomes 58 02. The field bits at offset 72 stay 0 here; withPaper sets them.
std::string deviceMode(std::int16_t printQuality, std::int16_t yResolution, std::int16_t orientation,
                       std::uint16_t driverVersion)
{
    std::string mode(220, '\0');
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        mode[at] = static_cast<char>(v & 0xFF);
        mode[at + 1] = static_cast<char>(v >> 8);
    };
    put16(64, 0x0401);  // spec version
    put16(66, driverVersion);
    put16(68, 220);
    put16(76, static_cast<std::uint16_t>(orientation));
    put16(90, static_cast<std::uint16_t>(printQuality));
    put16(96, static_cast<std::uint16_t>(yResolution));
    return mode;
}

// Replaces the field bits as a whole, so bits already set in `mode` are lost. `mode` must hold at
// least 84 bytes, as the writes are unchecked.
std::string withPaper(std::string mode, std::uint32_t fields, std::int16_t paperSize, std::int16_t width,
                      std::int16_t length)
{
    auto put16 = [&](std::size_t at, std::int16_t v) {
        mode[at] = static_cast<char>(v & 0xFF);
        mode[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    put16(72, static_cast<std::int16_t>(fields & 0xFFFF));
    put16(74, static_cast<std::int16_t>(fields >> 16));
    put16(78, paperSize);
    put16(80, length);
    put16(82, width);
    return mode;
}

prn::PrinterValue paperValue(std::u16string form, std::int16_t code, std::int16_t width, std::int16_t height,
                             std::size_t bytes)
{
    std::string v(70, '\0');
    // The name has room for 32 UTF-16 units in the first 64 bytes; a longer one is cut, and one of
    // exactly 32 has no terminating zero.
    for (std::size_t i = 0; i < form.size() && i < 32; ++i) {
        v[2 * i] = static_cast<char>(form[i] & 0xFF);
        v[2 * i + 1] = static_cast<char>(form[i] >> 8);
    }
    auto put16 = [&](std::size_t at, std::int16_t x) {
        v[at] = static_cast<char>(x & 0xFF);
        v[at + 1] = static_cast<char>((x >> 8) & 0xFF);
    };
    put16(64, code);
    put16(66, width);
    put16(68, height);
    v.resize(bytes);
    return prn::PrinterValue{prn::ValueType::Binary, v};
}

std::vector<SpoolRecord> spoolRecords(const std::string& data)
{
    std::vector<SpoolRecord> out;
    emf::ByteView v(data);
    std::size_t at = 0;
    bool first = true;
    while (at < data.size()) {
        if (!v.holds(at, 8)) {
            ADD_FAILURE() << "cut record head at " << at;
            break;
        }
        SpoolRecord r{v.u32(at), {}};
        const std::uint32_t size = v.u32(at + 4);
        // The first record's size counts its own 8-byte head, later ones count only the body: a
        // first size of 8 means an empty body, a later size of 8 means 8 bytes.
        const std::size_t body = first ? size - 8 : size;
        if (!v.holds(at + 8, body)) {
            ADD_FAILURE() << "cut record body at " << at;
            break;
        }
        r.body = data.substr(at + 8, body);
        at += 8 + body;
        first = false;
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<emf::Record> recordsOf(const std::string& page)
{
    std::vector<emf::Record> out;
    emf::RecordWalker walker{emf::ByteView(page)};
    emf::Record r;
    while (walker.next(r))
        out.push_back(r);
    return out;
}

std::vector<std::uint32_t> typesOf(const std::string& page)
{
    std::vector<std::uint32_t> out;
    for (const auto& r : recordsOf(page))
        out.push_back(r.type);
    return out;
}

std::vector<emf::Record> ofType(const std::string& page, std::uint32_t type)
{
    std::vector<emf::Record> out;
    for (const auto& r : recordsOf(page))
        if (r.type == type)
            out.push_back(r);
    return out;
}

std::vector<std::uint32_t> drawnTypes(const std::string& page)
{
    auto all = typesOf(page);
    // The first and last records are dropped by position, not by type. Without this guard an empty
    // page would give a range that starts after its end.
    if (all.size() < 2)
        return {};
    return std::vector<std::uint32_t>(all.begin() + 1, all.end() - 1);
}

DriverHarness::DriverHarness() { driver_ = std::make_unique<gdi::LoadedDriver>(VL_RNDDRV_PATH); }

DriverHarness::~DriverHarness()
{
    // The device was built on the driver, so it has to go while the driver still exists. The
    // handle follows as a member after this body, and the spool folder after that.
    device_.reset();
    driver_.reset();
}

void DriverHarness::installPrinter(std::uint32_t attributes, std::map<std::u16string, prn::PrinterValue> values)
{
    prn::PrinterInfo2 info;
    info.printerName = printerName;
    info.driverName = std::u16string(vlprn::DEFAULT_DRIVER_NAME);
    info.printProcessor = std::u16string(vlprn::DEFAULT_PRINT_PROCESSOR);
    info.attributes = attributes;
    ASSERT_TRUE(prn::Printer::install(info, values));
    // A device opened earlier was given a pointer to the object in handle_, so call openDevice
    // again after installing a second time.
    handle_.reset();
    handle_.emplace(std::move(*prn::PrinterHandle::open(printerName)));
}

void DriverHarness::openDevice(std::optional<std::string> mode)
{
    if (!handle_)
        installPrinter();
    device_ = std::make_unique<gdi::DeviceSession>(*driver_, std::move(mode), &*handle_);
}

bool DriverHarness::startDoc(const std::u16string& name)
{
    // The job comes first because the device's startDoc takes its id. If no job starts, the test
    // is marked failed but goes on with id 0.
    auto id = handle_->startJob({u"ann", name, u"NT EMF 1.008", {}});
    EXPECT_TRUE(id);
    jobId_ = id.value_or(0);
    return device_->startDoc(&name, jobId_);
}

std::string DriverHarness::jobData()
{
    // Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that
    // can't be opened gives an empty string, which spoolRecords turns into no records without a
    // failure.
    std::ifstream in(handle_->printer().jobDataPath(jobId_), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> DriverHarness::storedPages()
{
    std::vector<std::string> stored;
    // A page is a record of type 12 whose body opens with an EMF header, which has record type 1.
    // The length is tested first so that the read at 0 has bytes to read.
    for (const auto& r : spoolRecords(jobData()))
        if (r.type == 12 && r.body.size() >= 108 && emf::ByteView(r.body).u32(0) == 1)
            stored.push_back(r.body);
    return stored;
}

std::vector<std::string> DriverHarness::pages()
{
    const std::vector<std::string> stored = storedPages();
    vlmetatest::PageList source(stored);
    std::vector<std::string> out;
    for (std::uint32_t n = 1; n <= stored.size(); ++n)
        out.push_back(vlmeta::rebuildPage(emf::ByteView(stored[n - 1]), n, source).bytes);
    return out;
}

// Gives the brush the driver's own DrvRealizeBrush and the target surface, so that it can be
// realised when the driver asks. Needs an open device and must come before the drawing call.
void DriverHarness::bind(gdi::Brush& brush)
{
    brush.bindRealization(driver_->fn<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush), surface());
}

BOOL DriverHarness::fillPath(gdi::Path* path, gdi::Brush& brush, CLIPOBJ* clip, MIX mix, FLONG options, POINTL* origin)
{
    bind(brush);
    return driver_->fn<PFN_DrvFillPath>(INDEX_DrvFillPath)(surface(), path, clip, &brush, origin, mix, options);
}

BOOL DriverHarness::strokePath(gdi::Path* path, gdi::Brush* brush, LINEATTRS* attrs, XFORMOBJ* xform, CLIPOBJ* clip,
                               MIX mix)
{
    if (brush)
        bind(*brush);
    POINTL origin{0, 0};
    return driver_->fn<PFN_DrvStrokePath>(INDEX_DrvStrokePath)(surface(), path, clip, xform, brush,
                                                               brush ? &origin : nullptr, attrs, mix);
}

BOOL DriverHarness::strokeAndFillPath(gdi::Path* path, gdi::Brush& pen, LINEATTRS* attrs, gdi::Brush& fill,
                                      CLIPOBJ* clip)
{
    bind(pen);
    bind(fill);
    return driver_->fn<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath)(surface(), path, clip, nullptr, &pen,
                                                                             attrs, &fill, nullptr, 0x0D0D,
                                                                             FP_ALTERNATEMODE);
}

BOOL DriverHarness::lineTo(gdi::Brush& brush, POINTL from, POINTL to, CLIPOBJ* clip, MIX mix)
{
    bind(brush);
    // Right and bottom are exclusive, hence the + 1: a line from (10, 40) to (5, 40) gives 5, 40,
    // 11, 41, where the plain minimum and maximum would give an empty rectangle.
    RECTL bounds{std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x) + 1,
                 std::max(from.y, to.y) + 1};
    return driver_->fn<PFN_DrvLineTo>(INDEX_DrvLineTo)(surface(), clip, &brush, from.x, from.y, to.x, to.y, &bounds,
                                                       mix);
}

BOOL DriverHarness::bitBlt(const Transfer& t, ROP4 rop4)
{
    if (t.brush)
        bind(*t.brush);
    return driver_->fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(surface(), t.source, t.mask, t.clip, t.xlate, t.dest,
                                                       t.sourcePoint, nullptr, t.brush, nullptr, rop4);
}

BOOL DriverHarness::copyBits(const Transfer& t, SURFOBJ* dest)
{
    return driver_->fn<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(dest ? dest : surface(), t.source, t.clip, t.xlate, t.dest,
                                                           t.sourcePoint);
}

BOOL DriverHarness::stretchBlt(const Transfer& t, ULONG mode)
{
    // Takes `sourceRect`, not `sourcePoint`, and leaves out the brush; stretchBltRop is the call
    // that passes one.
    return driver_->fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt)(surface(), t.source, t.mask, t.clip, t.xlate,
                                                               t.adjustment, nullptr, t.dest, t.sourceRect, nullptr,
                                                               mode);
}

BOOL DriverHarness::stretchBltRop(const Transfer& t, ULONG mode, ROP4 rop4)
{
    if (t.brush)
        bind(*t.brush);
    return driver_->fn<PFN_DrvStretchBltROP>(INDEX_DrvStretchBltROP)(surface(), t.source, t.mask, t.clip, t.xlate,
                                                                     t.adjustment, nullptr, t.dest, t.sourceRect,
                                                                     nullptr, mode, t.brush, rop4);
}

BOOL DriverHarness::textOut(gdi::Text* text, gdi::Font* font, gdi::Brush& foreground, RECTL* opaque, MIX mix)
{
    POINTL origin{0, 0};
    return driver_->fn<PFN_DrvTextOut>(INDEX_DrvTextOut)(surface(), text, font, nullptr, nullptr, opaque, &foreground,
                                                         nullptr, &origin, mix);
}

} // namespace rndtest
