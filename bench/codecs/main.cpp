// Each figure pits our code against the library call it is built on, doing the same
// work per iteration, measured in the same run.
#include "bench/common/BenchCheck.h"
#include "shared/foundation/Rsa.h"
#include "shared/foundation/Sha1.h"
#include "shared/foundation/Sha2.h"
#include "shared/foundation/Unzip.h"
#include "shared/foundation/Zip.h"
#include "shared/foundation/ZLib.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/operations.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;

constexpr std::size_t kDigestInput = 1 << 20;
// 64 MiB is 67108864 bytes, which fits zlib's 32-bit avail_in and avail_out, so the raw cases can
// hand over the whole input in a single call.
constexpr std::size_t kZipInput = 64u << 20;
// Both our Zip and rawDeflate take this level; if one side used another, the zip ratio would
// compare different work.
constexpr int kZipLevel = 3;

// Log-like text: compresses about as well as the logs and databases that get zipped.
std::string sampleText(std::size_t size)
{
    static const char* words[] = {"mailing", "letter", "page", "print", "job", "queued", "sent", "error",
                                  "preset", "zone", "field", "value", "customer", "address", "0815", "2024"};
    // The fixed seed yields the same text on every run, so the compressors meet identical data
    // each time.
    std::mt19937 gen(42);
    std::string text;
    // The last pass can overshoot by at most 18 bytes (an 8-letter word, a separator and a
    // 10-digit number, starting one byte short), so the 64 spare bytes rule out a reallocation.
    text.reserve(size + 64);
    while (text.size() < size) {
        text += words[gen() % 16];
        text += (gen() % 8 == 0) ? '\n' : ' ';
        if (gen() % 16 == 0)
            text += std::to_string(gen());
    }
    // Cuts the overshoot, because the file write and the throughput figures count on exactly the
    // requested size.
    text.resize(size);
    return text;
}

const std::string& digestInput()
{
    // Built on the first call and kept until exit; the cases fetch the reference before their
    // loops, so generating the text is not timed.
    static const std::string data = sampleText(kDigestInput);
    return data;
}

const std::string& zipInput()
{
    static const std::string data = sampleText(kZipInput);
    return data;
}

// A scratch folder with the 64 MiB source file and an archive of it made by us.
struct ZipFiles {
    // Has to stay the first member: the other paths are initialised from it in declaration order.
    // The random part of the name keeps concurrent runs apart.
    fs::path dir = fs::temp_directory_path() / fs::unique_path("vl-bench-codecs-%%%%-%%%%");
    fs::path source = dir / "source.bin";
    fs::path archive = dir / "source.zip";
    fs::path scratch = dir / "scratch.zip";
    ZipFiles()
    {
        fs::create_directories(dir);
        // The temporary stream closes at the end of this statement, so the file is fully written
        // before addFile reads it.
        std::ofstream(source.string(), std::ios::binary).write(zipInput().data(), kZipInput);
        Compress::Zip zip(archive, kZipLevel);
        zip.addFile("source.bin", source, 0);
        zip.close();
    }
    ~ZipFiles()
    {
        // With an error code remove_all reports failure instead of throwing, which would end the
        // program from inside a destructor.
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
};

ZipFiles& zipFiles()
{
    // Created by the first case that needs it and removed at program exit; a run filtered to other
    // cases never writes the files.
    static ZipFiles files;
    return files;
}

// Deflates everything in one call. It is the timed baseline for zipping and also prepares the
// input of the inflate baseline, where it runs outside the timing.
std::vector<unsigned char> rawDeflate(const std::string& data)
{
    z_stream s{};
    // Negative window bits select raw deflate without zlib header or checksum, the form zip
    // entries use. The inflate side must pass the same value.
    deflateInit2(&s, kZipLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the stream's settings, so it is asked for after the init. A buffer of
    // that size lets one Z_FINISH call complete.
    std::vector<unsigned char> out(deflateBound(&s, data.size()));
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Body of both EVP digest cases. The context is allocated once and reinitialised per iteration, so
// its allocation is not part of the time.
void evpDigest(benchmark::State& state, const EVP_MD* md)
{
    const std::string& data = digestInput();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx.get(), md, nullptr);
        EVP_DigestUpdate(ctx.get(), data.data(), data.size());
        EVP_DigestFinal_ex(ctx.get(), out, &len);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_Sha1_Ours(benchmark::State& state)
{
    const std::string& data = digestInput();
    for (auto _ : state) {
        Encrypt::sha1 digest(data, false);
        benchmark::DoNotOptimize(digest.rawValue()[0]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
void BM_Sha1_Evp(benchmark::State& state) { evpDigest(state, EVP_sha1()); }

void BM_Sha256_Ours(benchmark::State& state)
{
    const std::string& data = digestInput();
    unsigned char out[32];
    for (auto _ : state) {
        Encrypt::SHA256 digest;
        // The length is narrowed to 32 bits, which 1048576 bytes fit; an input of 4 GiB or more
        // would be hashed only in part.
        digest.addData(data.data(), static_cast<std::uint32_t>(data.size()));
        digest.finalize(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
void BM_Sha256_Evp(benchmark::State& state) { evpDigest(state, EVP_sha256()); }

void BM_Zip64MiB_Ours(benchmark::State& state)
{
    ZipFiles& files = zipFiles();
    for (auto _ : state) {
        // Removes the previous iteration's archive, so each one starts without a file; on the
        // first there is nothing to remove, which is no error. The deletion counts towards the
        // time.
        fs::remove(files.scratch);
        Compress::Zip zip(files.scratch, kZipLevel);
        zip.addFile("source.bin", files.source, 0);
        zip.close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kZipInput));
}

void BM_Zip64MiB_RawDeflate(benchmark::State& state)
{
    const std::string& data = zipInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(rawDeflate(data).size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kZipInput));
}

void BM_Unzip64MiB_Ours(benchmark::State& state)
{
    ZipFiles& files = zipFiles();
    for (auto _ : state) {
        Compress::Unzip unzip(files.archive);
        unzip.extractAll([](const fs::path&, const MemBuffer<0>& data, std::int64_t) {
            // Touching the last byte keeps the result in use. The index needs a non-empty buffer,
            // which the archive's single 64 MiB entry provides.
            benchmark::DoNotOptimize(data.data()[data.size() - 1]);
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kZipInput));
}

void BM_Unzip64MiB_RawInflate(benchmark::State& state)
{
    const std::vector<unsigned char> packed = rawDeflate(zipInput());
    for (auto _ : state) {
        // Plain new leaves the bytes uninitialised; a vector would add the zeroing of 64 MiB to
        // each iteration.
        std::unique_ptr<unsigned char[]> out(new unsigned char[kZipInput]);
        z_stream s{};
        inflateInit2(&s, -MAX_WBITS);
        s.next_in = const_cast<Bytef*>(packed.data());
        s.avail_in = static_cast<uInt>(packed.size());
        s.next_out = out.get();
        s.avail_out = static_cast<uInt>(kZipInput);
        inflate(&s, Z_FINISH);
        inflateEnd(&s);
        benchmark::DoNotOptimize(out[kZipInput - 1]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kZipInput));
}

void BM_ZLibCompress_Ours(benchmark::State& state)
{
    const std::string& data = digestInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(Compress::zLibCompress(data).size());
}

void BM_ZLibCompress_Compress2(benchmark::State& state)
{
    const std::string& data = digestInput();
    for (auto _ : state) {
        // compress2 reads the capacity from this variable and overwrites it with the compressed
        // size, so it is set anew in each iteration.
        uLongf length = compressBound(static_cast<uLong>(data.size()));
        std::unique_ptr<Bytef[]> out(new Bytef[length]);
        compress2(out.get(), &length, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(length);
    }
}

// One key pair for both RSA cases: ours reads the public half as PEM, the baseline uses the handle
// directly. The struct owns the handle, so a copy would free it twice.
struct RsaKeys {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    std::string publicPem;
    RsaKeys()
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        // The pointer leads into the BIO's own buffer, which has no terminating zero, so the text
        // is copied by length before the BIO is freed.
        publicPem.assign(data, static_cast<std::size_t>(length));
        BIO_free(bio);
    }
    ~RsaKeys() { EVP_PKEY_free(key); }
};

RsaKeys& rsaKeys()
{
    static RsaKeys keys;
    return keys;
}

// PKCS#1 v1.5 padding takes at least 11 bytes, so a 2048-bit key encrypts at most 256 - 11 = 245
// bytes; this token has 47.
const std::string kToken = R"({"node_id":"4711","key_id":"17","t":1700000000})";

void BM_RsaEncrypt_Ours(benchmark::State& state)
{
    Encrypt::Rsa rsa(rsaKeys().publicPem, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(rsa.encrypt(kToken).size());
}

// One context set up once, then encryption after encryption.
void BM_RsaEncrypt_RawEvp(benchmark::State& state)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(rsaKeys().key, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    unsigned char out[512];
    for (auto _ : state) {
        // Holds the buffer's capacity on entry and the bytes written on return (256 for this key),
        // hence the reset in each iteration.
        std::size_t length = sizeof out;
        EVP_PKEY_encrypt(ctx, out, &length, reinterpret_cast<const unsigned char*>(kToken.data()), kToken.size());
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(ctx);
}

BENCHMARK(BM_Sha1_Ours);
BENCHMARK(BM_Sha1_Evp);
BENCHMARK(BM_Sha256_Ours);
BENCHMARK(BM_Sha256_Evp);
// UseRealTime appends "/real_time" to the run's name, so the figures in main must name these cases
// with that suffix.
BENCHMARK(BM_Zip64MiB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zip64MiB_RawDeflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Unzip64MiB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Unzip64MiB_RawInflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZLibCompress_Ours);
BENCHMARK(BM_ZLibCompress_Compress2);
BENCHMARK(BM_RsaEncrypt_Ours);
BENCHMARK(BM_RsaEncrypt_RawEvp);

} // namespace

int main(int argc, char** argv)
{
    // The names must equal the run names exactly, or the check prints missing-run and fails. A
    // target of 0.25 lets our side take up to four times the baseline's time.
    bench::addRatio("sha1_vs_evp", "BM_Sha1_Ours", "BM_Sha1_Evp", 0.25);
    bench::addRatio("sha256_vs_evp", "BM_Sha256_Ours", "BM_Sha256_Evp", 0.20);
    bench::addRatio("zip_64MiB_level3_vs_raw_deflate", "BM_Zip64MiB_Ours/real_time", "BM_Zip64MiB_RawDeflate/real_time",
                    0.85);
    bench::addRatio("unzip_64MiB_vs_raw_inflate", "BM_Unzip64MiB_Ours/real_time", "BM_Unzip64MiB_RawInflate/real_time",
                    0.85);
    bench::addRatio("zlibcompress_vs_compress2", "BM_ZLibCompress_Ours", "BM_ZLibCompress_Compress2", 0.95);
    bench::addRatio("rsa2048_encrypt_vs_raw_evp", "BM_RsaEncrypt_Ours", "BM_RsaEncrypt_RawEvp", 0.80);
    return bench::main(argc, argv);
}
