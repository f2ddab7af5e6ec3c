// The record cache's key, its memory limit and what a document sees of a cleanup.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "printer/common/compress/RecordCacheMap.h"
#include "printer/common/compress/tests/CompressFixture.h"

namespace {

using namespace compresstest;
using vlprn::CacheLimits;
using vlprn::RecordCacheMap;

std::string words(std::initializer_list<uint32_t> values)
{
    std::string out;
    for (uint32_t v : values)
        emf::putU32(out, v);
    return out;
}

struct KeyCase {
    const char* name;
    std::string payload;
    uint32_t key;
};

class CacheKey : public testing::TestWithParam<KeyCase> {};

TEST_P(CacheKey, SamplesTheWordsThatEndInsideThePayload)
{
    EXPECT_EQ(RecordCacheMap::key(view(GetParam().payload)), GetParam().key);
}

std::string large()
{
    // 330 bytes: step 10, words at 0, 10, ..., 320 (the one at 330 would end outside).
    std::string p(330, '\0');
    for (size_t at = 0; at + 4 <= p.size(); at += 10)
        p[at] = static_cast<char>(at / 10 + 1);
    p[5] = '\x7F';  // not on a sampled word
    return p;
}

uint32_t largeKey()
{
    uint32_t k = 0;
    for (uint32_t i = 0; i <= 32; ++i)
        k ^= i + 1;
    return k;
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, CacheKey,
    testing::Values(KeyCase{"under_a_word", "abc", 0},
                    KeyCase{"every_word_below_133", words({1, 2, 4, 8}), 15},
                    KeyCase{"tail_bytes_ignored", words({1, 2}) + "xy", 3},
                    KeyCase{"a_33rd_from_133", large(), largeKey()}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Inserts payloads first..last-1 of `size` bytes; payload i begins with i and was used uses(i) times.
void fill(RecordCacheMap& map, size_t first, size_t last, size_t size, const std::function<uint32_t(size_t)>& uses)
{
    std::string payload(size, 'p');
    for (size_t i = first; i < last; ++i) {
        std::memcpy(payload.data(), &i, sizeof i);
        const emf::ByteView v(payload);
        vlprn::CacheEntry& e = map.insert(RecordCacheMap::key(v), v, 1, static_cast<uint32_t>(i + 1));
        for (uint32_t n = uses(i); n > 0; --n)
            map.countUse(e);
    }
}

bool holds(RecordCacheMap& map, size_t i, size_t size)
{
    std::string payload(size, 'p');
    std::memcpy(payload.data(), &i, sizeof i);
    return map.find(RecordCacheMap::key(view(payload)), view(payload)) != nullptr;
}

TEST(RecordCache, CleanupRemovesTheLeastUsedFirstDownToTheLowerLimit)
{
    RecordCacheMap map(CacheLimits{1000, 600});
    // 8 entries of 100 + 40 bytes: the 8th is added at 980 bytes, so 1,120 are held when
    // the 9th insertion cleans up. Used 0 times: 1, 4, 7; once: 2, 5; twice: 0, 3, 6.
    const auto uses = [](size_t i) { return static_cast<uint32_t>(i % 3 == 0 ? 2 : i % 3 == 1 ? 0 : 1); };
    fill(map, 0, 8, 100, uses);
    ASSERT_EQ(map.memoryInUse(), 1120u);
    fill(map, 8, 9, 100, [](size_t) { return 0u; });
    // 1,120 - 3 x 140 = 700 > 600: then the first once-used entry goes (560).
    for (size_t gone : {1u, 4u, 7u})
        EXPECT_FALSE(holds(map, gone, 100)) << gone;
    EXPECT_EQ(holds(map, 2, 100) + holds(map, 5, 100), 1);
    for (size_t kept : {0u, 3u, 6u, 8u})
        EXPECT_TRUE(holds(map, kept, 100)) << kept;
    EXPECT_EQ(map.memoryInUse(), 560u + 140u);
    EXPECT_EQ(map.size(), 5u);
}

TEST(RecordCache, CleanupAtTheRealLimits)
{
    // 100 payloads of 4 MiB: 400 MiB and their upkeep, above the limit. The next insertion
    // drops unused entries first, only as many as needed, and leaves at most 300 MiB.
    constexpr size_t MiB4 = size_t{4} << 20;
    RecordCacheMap map;
    const auto used = [](size_t i) { return i % 5 < 3; };
    fill(map, 0, 100, MiB4, [&](size_t i) { return used(i) ? 1u : 0u; });
    ASSERT_GT(map.memoryInUse(), uint64_t{400} << 20);
    fill(map, 100, 101, MiB4, [](size_t) { return 0u; });
    EXPECT_LE(map.memoryInUse() - (MiB4 + 40), uint64_t{300} << 20);
    EXPECT_GT(map.memoryInUse(), uint64_t{296} << 20);  // no more than needed went
    for (size_t i = 0; i < 100; ++i) {
        if (used(i)) {
            ASSERT_TRUE(holds(map, i, MiB4)) << "used entry " << i;
        }
    }
}

TEST(RecordCache, RemovedPayloadIsStoredAgainAsAFirstOccurrence)
{
    // A cache that holds one logo: logo B pushes logo A out, so A's return is a new first
    // occurrence, which the reader numbers as the compressor does.
    vlprn::CompressOptions options;
    options.cacheLimits = CacheLimits{5000, 2500};
    vlprn::CVLCompressSess session(options);
    const std::string a = page(image(64, 48, 24, 64, 48, ", \"seed\": 1"));
    const std::string b = page(image(64, 48, 24, 64, 48, ", \"seed\": 2"));
    const std::string ab = page(image(64, 48, 24, 64, 48, ", \"seed\": 1") + ", " +
                                image(64, 48, 24, 64, 48, ", \"seed\": 1"));
    const std::vector<std::string> input{a, b, ab};
    const Compressed out = compressAll(session, input);
    EXPECT_EQ(out.pages[0], a);
    EXPECT_EQ(out.pages[1], b);
    ASSERT_EQ(kinds(view(out.pages[2])), (std::vector<uint16_t>{0, 2}));
    const emf::CustomComment ref = comments(view(out.pages[2]))[0];
    EXPECT_EQ(ref.first, 3u);  // the first A of page 3, not page 1
    EXPECT_EQ(ref.second, 1u);
    EXPECT_EQ(rebuild(out.pages, 3).bytes, ab);
    EXPECT_EQ(session.pdwzReferencedPages()[0], 0u);
}

} // namespace
