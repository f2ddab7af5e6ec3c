// base64 of 1 MiB of random bytes against OpenSSL's block functions, which write into a
// buffer the caller has already allocated; ours include allocating their result.
#include "bench/common/BenchCheck.h"
#include "shared/foundation/Base64.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

// One byte more than a multiple of three (349,525 * 3 + 1), so the encoded text ends in padding.
constexpr std::size_t kInputBytes = 1 << 20;

// The fixed seed gives the same bytes in every run; each generator value is cut to its low eight
// bits.
const std::vector<unsigned char>& input()
{
    static const std::vector<unsigned char> bytes = [] {
        std::mt19937 generator(42);
        std::vector<unsigned char> b(kInputBytes);
        for (unsigned char& c : b)
            c = static_cast<unsigned char>(generator());
        return b;
    }();
    return bytes;
}

// Both decoders read this one text. Callers fetch it before their loop, so the encoding isn't
// timed.
const std::string& encodedInput()
{
    static const std::string text = base64::encode(input().data(), input().size());
    return text;
}

void BM_Base64Encode(benchmark::State& state)
{
    const auto& bytes = input();
    for (auto _ : state) {
        std::string text = base64::encode(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_OpenSslEncodeBlock(benchmark::State& state)
{
    const auto& bytes = input();
    // Four characters for every started group of three bytes, plus the terminating null that
    // EVP_EncodeBlock writes: 349,526 * 4 + 1 = 1,398,105.
    std::vector<unsigned char> text((bytes.size() + 2) / 3 * 4 + 1);
    for (auto _ : state) {
        int written = EVP_EncodeBlock(text.data(), bytes.data(), static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_Base64Decode(benchmark::State& state)
{
    const std::string& text = encodedInput();
    for (auto _ : state) {
        MemBuffer<0> bytes = base64::decode(text.data(), text.size());
        benchmark::DoNotOptimize(bytes.data());
    }
    // Decoding counts the text it reads, encoding the raw bytes, so the two throughputs have
    // different bases.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_OpenSslDecodeBlock(benchmark::State& state)
{
    const std::string& text = encodedInput();
    // EVP_DecodeBlock writes three bytes for every four characters, padding included, so the
    // buffer holds 1,048,578 bytes, two more than the input had.
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    for (auto _ : state) {
        int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The initialiser runs before main, so the benchmarks are registered by the time it starts. The
// names given to addRatio must match the registered ones.
const bool registered = [] {
    benchmark::RegisterBenchmark("BM_Base64Encode", BM_Base64Encode);
    benchmark::RegisterBenchmark("BM_OpenSslEncodeBlock", BM_OpenSslEncodeBlock);
    benchmark::RegisterBenchmark("BM_Base64Decode", BM_Base64Decode);
    benchmark::RegisterBenchmark("BM_OpenSslDecodeBlock", BM_OpenSslDecodeBlock);
    bench::addRatio("base64_encode", "BM_Base64Encode", "BM_OpenSslEncodeBlock", 0.5);
    bench::addRatio("base64_decode", "BM_Base64Decode", "BM_OpenSslDecodeBlock", 0.4);
    return true;
}();

} // namespace
