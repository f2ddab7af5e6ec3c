/*
 * Builds input pages from JSON descriptions, runs them through a compression session and takes the
 * results apart for checking. The description helpers return JSON fragments that page joins into
 * one document for the EMF writer. allRecords is the base of the inspection side: comments filters
 * its result, kinds reduces that to numbers, and expectUemfAccepts hands each record to libuemf.
 * Names and other text are put into the JSON unescaped, so a quote or backslash in them would
 * break it.
 */
#include "printer/common/compress/tests/CompressFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "outside/libVLMeta/page/tests/PageList.h"
#include "platform/emf/tests/PageFixture.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/TempDir.h"

extern "C" {
#include <uemf_endian.h>
#include <uemf_safe.h>
}

namespace compresstest {

std::string page(const std::string& records)
{
    return emftest::pageBytes("{\"device\": [2480, 3508], \"records\": [" + records + "]}");
}

std::string image(int width, int height, int bits, int drawnWidth, int drawnHeight, const std::string& extra)
{
    return "{\"op\": \"image\", \"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) +
           ", \"bits\": " + std::to_string(bits) + ", \"size\": [" + std::to_string(drawnWidth) + ", " +
           std::to_string(drawnHeight) + "]" + extra + "}";
}

std::string escape(int bytes, int seed)
{
    return "{\"op\": \"escape\", \"bytes\": " + std::to_string(bytes) + ", \"seed\": " + std::to_string(seed) + "}";
}

std::string font(const std::string& face, int weight, bool italic)
{
    return "{\"op\": \"font\", \"face\": \"" + face + "\", \"full\": \"" + face + " Book\", \"weight\": " +
           std::to_string(weight) + ", \"italic\": " + (italic ? "true" : "false") + "}";
}

std::string raw(const std::string& record)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Starts after the 8 bytes of type and size: the type is passed as its own field and the size
    // is not passed at all. The casts to uint8_t keep bytes from 0x80 up from becoming negative
    // indexes; 0xAF gives "af".
    for (size_t i = 8; i < record.size(); ++i) {
        hex += digits[static_cast<uint8_t>(record[i]) >> 4];
        hex += digits[static_cast<uint8_t>(record[i]) & 15];
    }
    return "{\"op\": \"raw\", \"type\": " + std::to_string(emf::ByteView(record).u32(0)) + ", \"hex\": \"" + hex +
           "\"}";
}

std::vector<emf::Record> allRecords(emf::ByteView page)
{
    std::vector<emf::Record> out;
    size_t at = 0;
    // Fewer than 8 bytes left at the end cannot hold a type and size and are ignored without an
    // error.
    while (at + 8 <= page.size()) {
        emf::Record r;
        r.type = page.u32(at);
        r.offset = at;
        const uint32_t size = page.u32(at + 4);
        // A size below 8 has to be refused as well, since a size of 0 would keep the loop at the
        // same offset for ever.
        if (size < 8 || !page.holds(at, size))
            throw std::runtime_error("record at " + std::to_string(at) + " does not fit the page");
        r.bytes = page.sub(at, size);
        out.push_back(r);
        at += size;
    }
    return out;
}

std::vector<emf::CustomComment> comments(emf::ByteView page)
{
    std::vector<emf::CustomComment> out;
    for (const emf::Record& r : allRecords(page))
        if (auto c = emf::readCustomComment(r))
            out.push_back(*c);
    return out;
}

std::vector<uint16_t> kinds(emf::ByteView page)
{
    std::vector<uint16_t> out;
    for (const emf::CustomComment& c : comments(page))
        out.push_back(c.kind);
    return out;
}

Compressed compressAll(vlprn::CVLCompressSess& session, const std::vector<std::string>& input)
{
    Compressed out;
    // All pages go through the one session in order, so a later page can refer to records of an
    // earlier one. Each result is copied before the next call, while the size is kept as returned
    // even when there is no data.
    for (const std::string& p : input) {
        const vlprn::CompressedPage r =
            session.compressPage(reinterpret_cast<const uint8_t*>(p.data()), p.size());
        out.sizes.push_back(r.size);
        out.pages.push_back(r.data && r.size > 0 ? std::string(reinterpret_cast<const char*>(r.data),
                                                               static_cast<size_t>(r.size))
                                                 : std::string());
    }
    return out;
}

void expectUemfAccepts(const std::string& page)
{
    const char* limit = page.data() + page.size();
    // The checks do not stop at the first failure, so a bad page reports each record that libuemf
    // refuses, with its type and offset.
    for (const emf::Record& r : allRecords(view(page))) {
        const char* record = reinterpret_cast<const char*>(r.bytes.data());
        uint32_t size = 0, type = 0;
        EXPECT_NE(U_emf_record_sizeok(record, limit, &size, &type, 1), 0) << "record type " << r.type << " at " << r.offset;
        EXPECT_NE(U_emf_record_safe(record), 0) << "record type " << r.type << " at " << r.offset;
    }
}

vlmeta::RebuiltPage rebuild(const std::vector<std::string>& pages, uint32_t number)
{
    vlmetatest::PageList source(pages);
    // Page numbers start at 1. A number of 0 wraps to a huge index, which at() turns into an
    // exception. The whole document is passed as the source because a page may refer to others.
    return vlmeta::rebuildPage(view(pages.at(number - 1)), number, source);
}

std::string svgOf(const std::string& page)
{
    testfs::TempDir dir;
    const std::string in = (dir.path() / "page.emf").string();
    const std::string out = (dir.path() / "page.svg").string();
    writeFile(in, page);
    // The array only borrows the text of in and out, so both strings must outlive the call; the
    // null pointer marks its end.
    const char* argv[] = {"emf2svg-conv", "-i", in.c_str(), "-o", out.c_str(), nullptr};
    const platform::CommandResult result = platform::runCommand(argv, std::chrono::seconds(60));
    if (result.exitCode != 0)
        throw std::runtime_error("emf2svg-conv failed: " + result.output);
    return readFile(out);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this one check covers it together with
    // a failed write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) { return emftest::readFile(path); }

} // namespace compresstest
