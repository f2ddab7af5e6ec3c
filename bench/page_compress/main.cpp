// The page compressor against the work a capture would do anyway, in alternating rounds
// (each figure the median of its rounds' own ratios):
// - 50 pages drawing one 1 MiB logo, against zlib level 1 of the same pages;
// - 200 KiB text pages (EXTTEXTOUTW with small state records between), against crc32 of
//   the same bytes;
// - the key and lookup of an uncached 16 MiB payload, against crc32 of it;
// - reducing a 2480 x 3508 24-bit image drawn at 620 x 877, against zlib level 1 of its bits;
// - a cleanup of 100,000 cache entries, against erasing them from a std::unordered_map.
#include "bench/common/BenchCheck.h"
#include "platform/emf/ByteView.h"
#include "printer/common/compress/CVLCompressSess.h"
#include "printer/common/compress/ImageReduction.h"
#include "printer/common/compress/RecordCacheMap.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kRounds = 7;

using emf::putU32;

// A page: a 88-byte header, the given records, EMR_EOF; header counts filled in.
std::string makePage(const std::vector<std::string>& records)
{
    // The fields written up to the first record add up to 88 bytes, the header size given in the
    // second field. Adding or dropping a field here moves the two offsets patched below.
    std::string page;
    putU32(page, 1);
    putU32(page, 88);
    for (int32_t v : {0, 0, 2479, 3507, 0, 0, 21000, 29700})
        putU32(page, static_cast<uint32_t>(v));
    putU32(page, 0x464D4520);  // " EMF"
    putU32(page, 0x10000);
    putU32(page, 0);  // bytes, below
    putU32(page, 0);  // records, below
    putU32(page, 0);  // handles, reserved
    putU32(page, 0);  // description
    putU32(page, 0);
    putU32(page, 0);  // palette entries
    for (int32_t v : {2480, 3508, 210, 297})
        putU32(page, static_cast<uint32_t>(v));
    for (const std::string& r : records)
        page += r;
    // The end record is five 32-bit values, 20 bytes. Its size therefore stands twice: as the
    // second value, like in other records, and again as the last one.
    std::string eof;
    for (uint32_t v : {14u, 20u, 0u, 16u, 20u})
        putU32(eof, v);
    page += eof;
    // Overwrites four bytes in place, lowest byte first, as putU32 lays them out. The page keeps
    // its length, so the size taken from it stays right.
    const auto setAt = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            page[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    // Total size and record count are known only now. Offset 48 follows from the twelve 32-bit
    // values written before the size field, and the count lies right behind it at 52.
    setAt(48, static_cast<uint32_t>(page.size()));
    // The 2 stands for the header and the end record, which are not in the list: the logo page
    // passes 3 records and gets a count of 5.
    setAt(52, static_cast<uint32_t>(records.size() + 2));
    return page;
}

// Random bytes hardly compress, so zlib gets no easy runs to skip over. The seed makes the content
// repeatable, and different seeds give different payloads.
std::string randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string out(n, '\0');
    // Works in whole groups of four bytes. If n is not a multiple of 4, the last one to three
    // bytes stay zero.
    for (size_t i = 0; i + 4 <= n; i += 4) {
        const uint32_t v = random();
        std::memcpy(out.data() + i, &v, 4);
    }
    return out;
}

// EMR_STRETCHDIBITS of a width x height bitmap of `bits` bits per pixel drawn at cx x cy.
std::string stretchDibits(int32_t width, int32_t height, uint16_t bits, int32_t cx, int32_t cy, uint32_t seed)
{
    // Rows of a bitmap are padded to a multiple of four bytes. A row of 5 pixels at 24 bits has 15
    // bytes: (120 + 31) / 32 * 4 = 16. The 2480-pixel row needs no padding: 59520 bits give 7440
    // bytes.
    const uint32_t stride = (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
    const uint32_t bitsSize = stride * static_cast<uint32_t>(height);
    std::string r;
    putU32(r, 81);
    // The record is 80 bytes of fixed fields, a 40-byte bitmap header and the pixels. BM_ReduceA4
    // relies on this when it cuts the pixels out at byte 120.
    putU32(r, 80 + 40 + bitsSize);
    for (int32_t v : {0, 0, cx, cy, 0, 0, 0, 0, width, height})
        putU32(r, static_cast<uint32_t>(v));
    // In order: the bitmap header's offset and size, the pixels' offset and size, the colour usage
    // and the raster operation, a plain source copy. The offsets count from the start of the
    // record.
    for (uint32_t v : {80u, 40u, 120u, bitsSize, 0u, 0x00CC0020u})
        putU32(r, v);
    putU32(r, static_cast<uint32_t>(cx));
    putU32(r, static_cast<uint32_t>(cy));
    // The bitmap header starts here, at byte 80, and gives its own length first. The fields down
    // to the last loop must add up to these 40 bytes or the pixels would not start at 120.
    putU32(r, 40);
    putU32(r, static_cast<uint32_t>(width));
    putU32(r, static_cast<uint32_t>(height));
    emf::putU16(r, 1);
    emf::putU16(r, bits);
    for (uint32_t v : {0u, bitsSize, 11811u, 11811u, 0u, 0u})
        putU32(r, v);
    r += randomBytes(bitsSize, seed);
    return r;
}

std::string smallRecord(uint32_t type, std::initializer_list<uint32_t> values)
{
    std::string r;
    putU32(r, type);
    // The size counts the 8 bytes of type and size as well: one value makes a 12-byte record, two
    // make 16.
    putU32(r, static_cast<uint32_t>(8 + 4 * values.size()));
    for (uint32_t v : values)
        putU32(r, v);
    return r;
}

// EMR_EXTTEXTOUTW of `n` characters with a spacing array.
std::string textOut(uint32_t n, int32_t y)
{
    // Rounds the two-byte characters up to a multiple of four, so that the spacing array starts
    // aligned. For n = 41 the 82 bytes become 84, offDx is 76 + 84 = 160 and the record is 160 +
    // 164 = 324 bytes long.
    const uint32_t textBytes = (2 * n + 3) / 4 * 4;
    // The fixed fields below, up to and including offDx, take 76 bytes, and the string follows
    // them directly.
    const uint32_t offString = 76;
    const uint32_t offDx = offString + textBytes;
    std::string r;
    putU32(r, 84);
    putU32(r, offDx + 4 * n);
    for (int32_t v : {0, 0, -1, -1})
        putU32(r, static_cast<uint32_t>(v));
    putU32(r, 1);              // graphics mode
    putU32(r, 0x3F800000);     // scales 1.0
    putU32(r, 0x3F800000);
    putU32(r, 100);            // reference point
    putU32(r, static_cast<uint32_t>(y));
    putU32(r, n);
    putU32(r, offString);
    putU32(r, 0);              // options
    for (int32_t v : {0, 0, -1, -1})
        putU32(r, static_cast<uint32_t>(v));
    putU32(r, offDx);
    for (uint32_t i = 0; i < n; ++i)
        emf::putU16(r, static_cast<uint16_t>(u'a' + i % 26));
    // Fills the gap after an odd number of characters with two zero bytes. Without it the spacing
    // values would start before offDx. For an even n nothing changes.
    r.resize(offDx, '\0');
    for (uint32_t i = 0; i < n; ++i)
        putU32(r, 20);
    return r;
}

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The counter names must be the ones main passes to addCounterSlowdown, because the checks look
// the figures up by name.
void report(benchmark::State& state, const bench::AlternatingTimes& times)
{
    state.counters["ours_s"] = times.firstPaired();
    state.counters["base_s"] = times.secondMedian;
}

uLong zlibLevel1(const std::string& bytes, std::vector<Bytef>& out)
{
    // compressBound gives the largest size the output can reach, so the buffer cannot be too
    // small. compress2 then replaces size with the number of bytes it wrote, which is what the
    // function returns.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    // The caller passes the same vector each time, so after the first call of a given size the
    // buffer is not allocated again.
    out.resize(size);
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 1);
    return size;
}

vlprn::FontList& noFontList()
{
    // Sessions receive a pointer to this list through their options, so it is static and outlives
    // them. The path is one that should not exist, which keeps the result independent of the fonts
    // installed on the machine.
    static vlprn::FontList list("/nonexistent/VLFonts.dat");
    return list;
}

// One document: a fresh session compresses the pages in order.
void compressDocument(const std::vector<const std::string*>& pages)
{
    vlprn::CompressOptions options;
    options.fontList = &noFontList();
    // The session lives for one call, so a repeated logo can be recognised within a document, but
    // what the session holds is not carried into the next round.
    vlprn::CVLCompressSess session(options);
    for (const std::string* p : pages)
        benchmark::DoNotOptimize(session.compressPage(reinterpret_cast<const uint8_t*>(p->data()), p->size()).size);
}

void BM_LogoPages(benchmark::State& state)
{
    // 512 x 512 x 32 bits: 1 MiB, drawn at its own size (so cached, not reduced).
    const std::string page = makePage({smallRecord(17, {1}), stretchDibits(512, 512, 32, 512, 512, 7),
                                       smallRecord(27, {10, 10})});
    // All 50 entries point to the same page, so the benchmark holds one page in memory while both
    // sides still process 50.
    const std::vector<const std::string*> pages(50, &page);
    std::vector<Bytef> zipped;
    for (auto _ : state) {
        // The rounds repeat the work themselves. The benchmark loop therefore runs once, and its
        // own time is not the figure that counts.
        const auto times = bench::alternateRounds(
            kRounds, [&] { compressDocument(pages); },
            [&] {
                for (const std::string* p : pages)
                    benchmark::DoNotOptimize(zlibLevel1(*p, zipped));
            });
        report(state, times);
    }
}

void BM_TextPages(benchmark::State& state)
{
    std::vector<std::string> records;
    size_t bytes = 0;
    // Lines are 40 units apart, and y % 7 varies their length: y = 0, 40, 80 gives 40, 45, 43
    // characters. Neighbouring text records therefore differ in both size and position.
    for (int32_t y = 0; bytes < 200 * 1024; y += 40) {
        records.push_back(smallRecord(24, {0x000000}));  // text colour
        records.push_back(smallRecord(22, {0x18}));      // alignment
        records.push_back(textOut(40 + static_cast<uint32_t>(y % 7), y));
        // The 24 are the two state records before the text, 12 bytes each. The loop stops at the
        // first line that brings the records to 200 KiB or more.
        bytes += records[records.size() - 1].size() + 24;
    }
    const std::string page = makePage(records);
    constexpr int kPages = 200;
    const std::vector<const std::string*> pages(kPages, &page);
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds, [&] { compressDocument(pages); },
            [&] {
                for (int i = 0; i < kPages; ++i)
                    benchmark::DoNotOptimize(
                        crc32(0, reinterpret_cast<const Bytef*>(page.data()), static_cast<uInt>(page.size())));
            });
        report(state, times);
    }
}

void BM_PayloadKey(benchmark::State& state)
{
    const std::string payload = randomBytes(size_t{16} << 20, 3);
    // The view refers to the payload's bytes, so the payload must stay alive and unchanged while
    // the view is used.
    const emf::ByteView view(payload);
    vlprn::RecordCacheMap map;
    // Both sides repeat their work 20 times per round, so the ratio is still that of one lookup to
    // one checksum.
    constexpr int kLookups = 20;
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds,
            [&] {
                // Nothing is ever inserted, so each lookup is a miss. The key is computed anew on
                // each pass, as its cost is what is being measured.
                for (int i = 0; i < kLookups; ++i)
                    benchmark::DoNotOptimize(map.find(vlprn::RecordCacheMap::key(view), view));
            },
            [&] {
                for (int i = 0; i < kLookups; ++i)
                    benchmark::DoNotOptimize(
                        crc32(0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
            });
        report(state, times);
    }
}

void BM_ReduceA4(benchmark::State& state)
{
    // The image is drawn at a quarter of its size in each direction: 2480 / 4 = 620 and 3508 / 4 =
    // 877.
    const std::string record = stretchDibits(2480, 3508, 24, 620, 877, 11);
    const emf::ByteView view(record);
    // Skips the 80 bytes of fixed fields and the 40-byte bitmap header, so that zlib compresses
    // the pixels alone.
    const std::string bits = record.substr(120);
    std::vector<Bytef> zipped;
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds, [&] { benchmark::DoNotOptimize(vlprn::reduceStretchDibits(view)); },
            [&] { benchmark::DoNotOptimize(zlibLevel1(bits, zipped)); });
        // Runs once more outside the timing. An empty result would mean that the rounds measured a
        // refusal and not a reduction.
        if (!vlprn::reduceStretchDibits(view))
            state.SkipWithError("the image was not reduced");
        report(state, times);
    }
}

void BM_Cleanup(benchmark::State& state)
{
    constexpr size_t kEntries = 100000;
    constexpr size_t kPayload = 64;
    // Each payload is seeded with its own index, so the entries differ from one another. They are
    // built once and shared by both sides in all rounds.
    std::vector<std::string> payloads;
    for (size_t i = 0; i < kEntries; ++i)
        payloads.push_back(randomBytes(kPayload, static_cast<uint32_t>(i)));
    // Limits that the last insertion does not reach, and a cleanup that removes everything.
    const vlprn::CacheLimits limits{kEntries * (kPayload + 40) - 1, 0};
    // Both maps live outside the rounds, so that filling them stays apart from the timed removal
    // and the last round's map can be checked afterwards.
    std::unique_ptr<vlprn::RecordCacheMap> map;
    std::unordered_map<uint32_t, std::string> plain;
    for (auto _ : state) {
        // Each side first prepares its entries (not timed), then removes them (timed).
        const auto times = bench::alternateTimedRounds(
            kRounds,
            [&] {
                // Replacing the map also destroys the one from the round before. That happens
                // here, before the clock starts.
                map = std::make_unique<vlprn::RecordCacheMap>(limits);
                for (const std::string& p : payloads) {
                    const emf::ByteView v(p);
                    map->insert(vlprn::RecordCacheMap::key(v), v, 1, 1);
                }
                return seconds([&] { map->cleanup(); });
            },
            [&] {
                plain.clear();
                // Uses the same keys as the cache. emplace ignores an entry whose key is already
                // present, so two payloads sharing a key would leave one entry.
                for (const std::string& p : payloads)
                    plain.emplace(vlprn::RecordCacheMap::key(emf::ByteView(p)), p);
                // Erases entry by entry and goes on from the iterator that erase returns, since
                // the erased one is no longer valid. A single clear() would be a different and
                // cheaper kind of work.
                return seconds([&] {
                    for (auto it = plain.begin(); it != plain.end();)
                        it = plain.erase(it);
                });
            });
        // Sees the map of the last round. Entries left over would mean that the timed call did
        // less than the erasing it is compared with.
        if (map->size() != 0)
            state.SkipWithError("the cleanup left entries");
        report(state, times);
    }
}

} // namespace

// One iteration is enough because each body runs its own rounds. It also puts "/iterations:1" into
// the name, which the checks in main have to repeat.
BENCHMARK(BM_LogoPages)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPages)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PayloadKey)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceA4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cleanup)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The checks are added before bench::main is called. A benchmark that is renamed or given
    // other settings needs the matching string changed here.
    bench::addCounterSlowdown("logo_pages_vs_zlib1", "BM_LogoPages/iterations:1", "ours_s", "base_s", 0.2);
    bench::addCounterSlowdown("text_pages_vs_crc32", "BM_TextPages/iterations:1", "ours_s", "base_s", 2.0);
    bench::addCounterSlowdown("payload_key_vs_crc32", "BM_PayloadKey/iterations:1", "ours_s", "base_s", 0.01);
    bench::addCounterSlowdown("reduce_a4_vs_zlib1", "BM_ReduceA4/iterations:1", "ours_s", "base_s", 0.5);
    bench::addCounterSlowdown("cleanup_vs_unordered_map", "BM_Cleanup/iterations:1", "ours_s", "base_s", 3.0);
    return bench::main(argc, argv);
}
