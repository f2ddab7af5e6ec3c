// A printing application for development and tests: starts a document on a printer of the
// spool folder ($VL_SPOOL_ROOT), as an application's start of document does (a new job),
// and plays a JSON description of the document's pages through a render driver loaded as
// the graphics engine loads one. Prints "job <id>" when the job exists and the job id alone
// at the end.
//
//   vl_render_host --driver FILE --printer P (--doc FILE.json | --pdf FILE.pdf) [--title T]
//                  [--devmode FILE] [--wait-for FILE] [--fail-write N] [--short-write N]
//
// --pdf: the pages of a PDF, interpreted into the engine calls a graphics engine makes of
// them (600 dpi); the title defaults to the file's name.
// --wait-for: after "job <id>", wait (at most 60 s) until FILE exists before drawing.
// Exit 0 when every driver call succeeded, 1 when one failed, 64 on a usage error.
//
// Document: {"title": "...", "abort": false, "pages": [[drawing, ...], ...]} with drawings
//   {"op": "fill", "points": [[x, y], ...], "color": C, "clip": [l, t, r, b]?}
//   {"op": "ellipse", "box": [l, t, r, b], "color": C}
//   {"op": "stroke", "points": [[x, y], ...], "color": C, "width": W, "dash": [a, b, ...]?}
//   {"op": "line", "from": [x, y], "to": [x, y], "color": C}
//   {"op": "hatch", "points": [[x, y], ...], "style": S, "colors": [background, hatch]}
//   {"op": "text", "text": "...", "at": [x, y], "step": S, "size": PX, "family": F?, "color": C}
//   {"op": "image", "box": [l, t, r, b], "width": W, "height": H, "fill": BYTE}  (24 bits per pixel)
//   {"op": "blt", "box": [l, t, r, b], "rop": ROP4, "color": C}
// Colours are 0x00BBGGRR numbers. Text glyphs stand "step" pixels apart; "size" is the em
// height in pixels (the family's units per em are taken as 2048).

#include "printer/platform/PrinterHandle.h"
#include "printer/platform/WideText.h"
#include "printer/platform/engine/EngineObjects.h"
#include "printer/platform/engine/LoadedDriver.h"
#include "printer/platform/engine/TextObjects.h"
#include "printer/platform/pdf/PdfJob.h"
#include "printer/platform/pdf/PdfPrinting.h"

#include <boost/json.hpp>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace json = boost::json;

namespace {

constexpr int USAGE_ERROR = 64;
constexpr int FAILED = 1;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw UsageError("cannot read " + path);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

LONG number(const json::value& v)
{
    if (v.is_int64())
        return static_cast<LONG>(v.as_int64());
    if (v.is_uint64())
        return static_cast<LONG>(v.as_uint64());
    if (v.is_double())
        return static_cast<LONG>(v.as_double());
    throw std::runtime_error("a number was expected: " + json::serialize(v));
}

POINTL point(const json::value& v)
{
    const auto& a = v.as_array();
    if (a.size() != 2)
        throw std::runtime_error("a point is [x, y]");
    return {number(a[0]), number(a[1])};
}

RECTL rect(const json::value& v)
{
    const auto& a = v.as_array();
    if (a.size() != 4)
        throw std::runtime_error("a rectangle is [left, top, right, bottom]");
    return {number(a[0]), number(a[1]), number(a[2]), number(a[3])};
}

std::vector<POINTL> points(const json::object& o)
{
    std::vector<POINTL> out;
    for (const auto& p : o.at("points").as_array())
        out.push_back(point(p));
    return out;
}

ULONG colour(const json::object& o, const char* key = "color")
{
    auto it = o.find(key);
    return it == o.end() ? 0 : static_cast<ULONG>(number(it->value()));
}

gdi::Brush hatchBrush(const json::object& d)
{
    const auto& colours = d.at("colors").as_array();
    if (colours.size() != 2)
        throw std::runtime_error("a hatch has two colours");
    std::vector<ULONG> table{static_cast<ULONG>(number(colours[0])), static_cast<ULONG>(number(colours[1]))};
    return gdi::Brush::hatch(static_cast<ULONG>(number(d.at("style"))), gdi::Xlate(table));
}

// The engine's side of one device: draws descriptions through the driver's table.
class Player {
public:
    Player(const gdi::LoadedDriver& driver, gdi::DeviceSession& device) : driver_(driver), device_(device) {}

    bool draw(const json::object& d)
    {
        const std::string op(d.at("op").as_string());
        std::optional<gdi::Clip> clip;
        if (auto it = d.find("clip"); it != d.end())
            clip = gdi::Clip::rect(rect(it->value()));
        CLIPOBJ* pco = clip ? &*clip : nullptr;
        if (op == "fill" || op == "ellipse" || op == "hatch") {
            auto path = op == "ellipse" ? gdi::Path::ellipse(rect(d.at("box"))) : gdi::Path::polyline(points(d), true);
            auto brush = op == "hatch" ? hatchBrush(d) : gdi::Brush::solid(colour(d));
            bind(brush);
            return driver_.fn<PFN_DrvFillPath>(INDEX_DrvFillPath)(device_.surface(), &path, pco, &brush, nullptr,
                                                                  0x0D0D, FP_ALTERNATEMODE);
        }
        if (op == "stroke") {
            auto path = gdi::Path::polyline(points(d));
            auto brush = gdi::Brush::solid(colour(d));
            bind(brush);
            auto attrs = gdi::LineAttrs::cosmetic(d.contains("width") ? number(d.at("width")) : 1);
            if (auto it = d.find("dash"); it != d.end()) {
                std::vector<float> dashes;
                for (const auto& v : it->value().as_array())
                    dashes.push_back(static_cast<float>(number(v)));
                attrs.styled(dashes);
            }
            POINTL origin{0, 0};
            return driver_.fn<PFN_DrvStrokePath>(INDEX_DrvStrokePath)(device_.surface(), &path, pco, nullptr, &brush,
                                                                      &origin, &attrs, 0x0D0D);
        }
        if (op == "line") {
            const POINTL from = point(d.at("from")), to = point(d.at("to"));
            auto brush = gdi::Brush::solid(colour(d));
            bind(brush);
            RECTL bounds{std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x) + 1,
                         std::max(from.y, to.y) + 1};
            return driver_.fn<PFN_DrvLineTo>(INDEX_DrvLineTo)(device_.surface(), pco, &brush, from.x, from.y, to.x,
                                                              to.y, &bounds, 0x0D0D);
        }
        if (op == "text")
            return text(d, pco);
        if (op == "image") {
            const RECTL box = rect(d.at("box"));
            gdi::Bitmap image(BMF_24BPP, static_cast<LONG>(number(d.at("width"))),
                              static_cast<LONG>(number(d.at("height"))), false,
                              static_cast<std::uint8_t>(number(d.at("fill"))));
            RECTL dest = box;
            RECTL source{0, 0, image.sizlBitmap.cx, image.sizlBitmap.cy};
            return driver_.fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt)(device_.surface(), &image, nullptr, pco, nullptr,
                                                                      nullptr, nullptr, &dest, &source, nullptr, 3);
        }
        if (op == "blt") {
            RECTL box = rect(d.at("box"));
            auto brush = gdi::Brush::solid(colour(d));
            bind(brush);
            return driver_.fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(device_.surface(), nullptr, nullptr, pco, nullptr, &box,
                                                              nullptr, nullptr, &brush, nullptr,
                                                              static_cast<ROP4>(number(d.at("rop"))));
        }
        throw std::runtime_error("unknown drawing: " + op);
    }

private:
    BOOL text(const json::object& d, CLIPOBJ* pco)
    {
        const std::u16string characters = prn::toUtf16(std::string(d.at("text").as_string()));
        const POINTL at = point(d.at("at"));
        const LONG step = static_cast<LONG>(number(d.at("step")));
        const float scale = static_cast<float>(number(d.at("size"))) / 2048.0f;
        gdi::Font::Description description;
        if (auto it = d.find("family"); it != d.end())
            description.family = description.face = prn::toUtf16(std::string(it->value().as_string()));
        description.transform = XFORML{scale, 0, 0, scale, 0, 0};
        // One font object per family and size, as the engine keeps a realisation.
        description.uniq = static_cast<ULONG>(std::hash<std::u16string>{}(description.family) ^
                                              static_cast<std::size_t>(number(d.at("size")))) | 1u;
        gdi::Font font(description);
        std::vector<gdi::Text::Glyph> glyphs;
        for (std::size_t i = 0; i < characters.size(); ++i)
            glyphs.push_back({characters[i], {at.x + static_cast<LONG>(i) * step, at.y}, {step * 16, 0}});
        const LONG n = static_cast<LONG>(characters.size());
        const LONG size = static_cast<LONG>(number(d.at("size")));
        gdi::Text run(std::move(glyphs), characters, {at.x, at.y - size, at.x + n * step, at.y + size / 4});
        auto brush = gdi::Brush::solid(colour(d));
        POINTL origin{0, 0};
        return driver_.fn<PFN_DrvTextOut>(INDEX_DrvTextOut)(device_.surface(), &run, &font, pco, nullptr, nullptr,
                                                            &brush, nullptr, &origin, 0x0D0D);
    }

    void bind(gdi::Brush& brush)
    {
        brush.bindRealization(driver_.fn<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush), device_.surface());
    }

    const gdi::LoadedDriver& driver_;
    gdi::DeviceSession& device_;
};

bool waitForFile(const std::string& path)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A new job of the process's user on the printer (an application's start of document);
// announces it and waits for the go file when one was asked for.
std::uint32_t startJob(prn::PrinterHandle& handle, const prn::PrinterHandle::WriteFaults& faults,
                       const std::string& deviceMode, const std::u16string& title,
                       std::map<std::string, std::string>& o)
{
    const passwd* account = ::getpwuid(::geteuid());
    if (!account)
        throw std::runtime_error("the process's user has no name");
    auto job = handle.startJob({prn::toUtf16(account->pw_name), title, u"NT EMF 1.008", deviceMode});
    if (!job)
        throw std::runtime_error("the printer refused a new job");
    handle.injectFaults(faults);
    std::cout << "job " << *job << std::endl;
    if (o.count("wait-for") && !waitForFile(o["wait-for"]))
        throw std::runtime_error("gave up waiting for " + o["wait-for"]);
    return *job;
}

int printPdf(const pdf::PdfJob& document, const gdi::LoadedDriver& driver, prn::PrinterHandle& handle,
             const prn::PrinterHandle::WriteFaults& faults, const std::string& deviceMode,
             const std::u16string& title, std::map<std::string, std::string>& o)
{
    pdf::PdfPrinting printing(driver, handle, deviceMode);
    const std::uint32_t job = startJob(handle, faults, deviceMode, title, o);
    bool ok = true;
    try {
        printing.print(document, title, job);
    } catch (const pdf::PdfError& e) {
        std::cerr << "vl_render_host: " << e.what() << std::endl;
        ok = false;
    }
    std::cout << job << std::endl;
    return ok ? 0 : FAILED;
}

int run(const std::vector<std::string>& args)
{
    std::map<std::string, std::string> o;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (!args[i].starts_with("--") || i + 1 >= args.size())
            throw UsageError("options come in pairs: " + args[i]);
        o[args[i].substr(2)] = args[i + 1];
    }
    for (const char* required : {"driver", "printer"})
        if (!o.count(required))
            throw UsageError(std::string("--") + required + " is required");
    if (o.count("doc") == o.count("pdf"))
        throw UsageError("give either --doc or --pdf");

    // A PDF that cannot be read is refused before a job exists.
    std::optional<pdf::PdfJob> pdfJob;
    if (o.count("pdf"))
        pdfJob.emplace(o["pdf"]);
    const json::object doc = o.count("doc") ? json::parse(readFile(o["doc"])).as_object() : json::object();
    std::string title = o.count("title") ? o["title"] : "";
    if (title.empty() && doc.contains("title"))
        title = std::string(doc.at("title").as_string());
    if (title.empty() && pdfJob)
        title = std::filesystem::path(o["pdf"]).filename().string();
    const std::u16string title16 = prn::toUtf16(title);

    auto handle = prn::PrinterHandle::open(prn::toUtf16(o["printer"]));
    if (!handle)
        throw std::runtime_error("no printer " + o["printer"]);
    prn::PrinterHandle::WriteFaults faults;
    if (o.count("fail-write"))
        faults.failAt = std::stoi(o["fail-write"]);
    if (o.count("short-write"))
        faults.shortAt = std::stoi(o["short-write"]);

    // A PDF's job starts on its first page's paper.
    std::optional<std::string> deviceMode;
    if (o.count("devmode"))
        deviceMode = readFile(o["devmode"]);
    else if (pdfJob)
        deviceMode = pdf::paperDeviceMode(pdfJob->pageWidth(1), pdfJob->pageHeight(1));

    gdi::LoadedDriver driver(o["driver"]);
    if (pdfJob)
        return printPdf(*pdfJob, driver, *handle, faults, deviceMode.value_or(std::string()), title16, o);
    gdi::DeviceSession device(driver, deviceMode, &*handle);

    const std::uint32_t job = startJob(*handle, faults, deviceMode.value_or(std::string()), title16, o);

    bool ok = device.startDoc(&title16, job);
    if (!ok)
        std::cerr << "DrvStartDoc failed" << std::endl;
    Player player(driver, device);
    const json::array empty;
    const json::array& pages = doc.contains("pages") ? doc.at("pages").as_array() : empty;
    try {
        for (std::size_t p = 0; ok && p < pages.size(); ++p) {
            if (!device.startPage()) {
                std::cerr << "DrvStartPage failed" << std::endl;
                ok = false;
                break;
            }
            for (const auto& d : pages[p].as_array())
                if (!player.draw(d.as_object())) {
                    std::cerr << "drawing " << json::serialize(d) << " failed" << std::endl;
                    ok = false;
                }
            if (!device.sendPage()) {
                std::cerr << "DrvSendPage failed" << std::endl;
                ok = false;
            }
        }
    } catch (const std::exception& e) {
        // A description the player cannot draw ends the document as an aborted one.
        std::cerr << "vl_render_host: " << e.what() << std::endl;
        ok = false;
    }
    const bool abort = !ok || (doc.contains("abort") && doc.at("abort").as_bool());
    if (!device.endDoc(abort ? ED_ABORTDOC : 0)) {
        std::cerr << "DrvEndDoc failed" << std::endl;
        ok = false;
    }
    device.close();
    std::cout << job << std::endl;
    return ok && !abort ? 0 : FAILED;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "vl_render_host: " << e.what() << std::endl;
        return USAGE_ERROR;
    } catch (const std::exception& e) {
        std::cerr << "vl_render_host: " << e.what() << std::endl;
        return FAILED;
    }
}
