// The page-data codec and the mailing container against their raw baselines, measured in
// the same run:
//   encode / decode of a page     vs  zlib compress2 / uncompress at level 1
//   container write / read of 200 pages of 200 KiB  vs  write / pread plus crc32
#include "bench/common/BenchCheck.h"
#include "servicelib/container/PackWrapper.h"
#include "servicelib/container/PageDataFormat.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPageSize = 200 * 1024;
// At 204,800 bytes a page, one container run moves 40,960,000 bytes of page data.
constexpr int kPages = 200;
// Each case runs this often; the best run decides its figure (see repeated()).
constexpr int kRepetitions = 7;

// Repetitions with a "min" statistic: the machine's other load can only slow a run down,
// so the fastest of several is the figure least disturbed by it.
void repeated(benchmark::internal::Benchmark* b)
{
    b->Repetitions(kRepetitions)->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });
}

// Bytes of about half the entropy of noise, so that deflate has real work to do.
std::vector<unsigned char> pageBytes(unsigned seed)
{
    std::vector<unsigned char> bytes(kPageSize);
    // The multiplier is odd, so different seeds start from different states and give different
    // pages; unsigned overflow simply wraps. The same seed gives the same bytes in every run.
    unsigned state = seed * 2654435761u + 7;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // In each block of 64 bytes the first 16 count upwards and the other 48 hold pseudo-random
        // values from 0 to 15. Byte 70 (70 % 64 = 6) is therefore 70, while byte 90 (90 % 64 = 26)
        // comes from bits 24 to 27 of the state.
        bytes[i] = (i % 64 < 16) ? static_cast<unsigned char>(i) : static_cast<unsigned char>((state >> 24) & 0x0F);
    }
    return bytes;
}

const std::vector<unsigned char>& onePage()
{
    static const std::vector<unsigned char> page = pageBytes(1);
    return page;
}

// Made once, on the first call, from the same page that BM_Encode and BM_RawCompress2 compress, so
// that both decoders work on identical compressed data.
const SharedMemBuffer& oneEncodedPage()
{
    static const SharedMemBuffer encoded = PageSaverI::zipDbData(onePage().data(), onePage().size());
    return encoded;
}

void BM_Encode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PageSaverI::zipDbData(onePage().data(), onePage().size()));
}
BENCHMARK(BM_Encode)->Apply(repeated);

void BM_RawCompress2(benchmark::State& state)
{
    for (auto _ : state) {
        // compress2 takes the room available in size and writes the compressed length back, so
        // size is set anew in each iteration. compressBound() gives the worst case, which means
        // the output always fits. The buffer is allocated inside the loop, so its cost counts
        // towards the baseline.
        uLongf size = compressBound(onePage().size());
        std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
        if (compress2(out.get(), &size, onePage().data(), onePage().size(), pagedata::kCompressionLevel) != Z_OK)
            state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(out.get());
    }
}
BENCHMARK(BM_RawCompress2)->Apply(repeated);

void BM_Decode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PageLoaderI::unzipDbData(oneEncodedPage()));
}
BENCHMARK(BM_Decode)->Apply(repeated);

void BM_RawUncompress(benchmark::State& state)
{
    const SharedMemBuffer& encoded = oneEncodedPage();
    for (auto _ : state) {
        // In and out like the size for compress2: the room on entry, the bytes produced on return.
        // It starts at the known page size, which is exactly what the stream unpacks to.
        uLongf size = onePage().size();
        std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
        // The stored form puts a header before the zlib stream; uncompress must start after it and
        // be given a length without it.
        if (uncompress(out.get(), &size, encoded.data() + pagedata::kHeaderSize, encoded.size() - pagedata::kHeaderSize) !=
            Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.get());
    }
}
BENCHMARK(BM_RawUncompress)->Apply(repeated);

// ---- container ----

struct Workspace {
    // Builds the scratch folder and every input page in memory, so that the write benchmarks time
    // neither the generation nor the copying. Seeds run from 10 to 209, one for each page, and no
    // page repeats another.
    Workspace()
    {
        dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("vl-bench-container-%%%%-%%%%");
        boost::filesystem::create_directories(dir);
        for (int i = 0; i < kPages; ++i) {
            // Pages travel in their stored form, which begins with "TEZ"; the reader
            // recognises the current layout by it.
            auto bytes = pageBytes(i + 10);
            std::copy(pagedata::kMagic, pagedata::kMagic + pagedata::kMagicSize, bytes.begin());
            pages.push_back(SharedMemBuffer::copyOf(bytes.data(), bytes.size()));
        }
        meta = SharedMemBuffer::copyOf("mailing metadata", 16);
    }
    ~Workspace()
    {
        // The error_code overload is used because an exception leaving a destructor would end the
        // program.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(dir, ignored);
    }
    boost::filesystem::path dir;
    std::vector<SharedMemBuffer> pages;
    SharedMemBuffer meta;
};

// Built on first use and destroyed at normal program exit, which is when the scratch folder goes
// away. The container benchmarks and their baselines share this one set of pages.
Workspace& workspace()
{
    static Workspace w;
    return w;
}

std::string pageName(int i) { return "page" + std::to_string(i); }

// Writes the complete container, including the finalizing step, so the write benchmark times all
// of it. The names "page0" to "page199" under "doc" are the keys BM_ContainerRead asks for; change
// both together.
void writeContainer(const boost::filesystem::path& file)
{
    PackWrapper writer(file, PackWrapper::Export, "bench-pack");
    for (int i = 0; i < kPages; ++i)
        writer.savePage("doc", pageName(i), workspace().pages[i]);
    if (!writer.finalizeOutput(workspace().meta))
        throw std::runtime_error("container write failed");
}

void BM_ContainerWrite(benchmark::State& state)
{
    const auto file = workspace().dir / "write.vlm";
    for (auto _ : state)
        writeContainer(file);
}
BENCHMARK(BM_ContainerWrite)->Unit(benchmark::kMillisecond)->Apply(repeated);

void BM_RawWriteCrc(benchmark::State& state)
{
    const std::string file = (workspace().dir / "raw-write.bin").string();
    // Opens, truncates and closes the file in each iteration, as the container benchmark makes a
    // new writer in each of its own. The checksum is taken over the same buffer that is then
    // written.
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (const SharedMemBuffer& page : workspace().pages) {
            benchmark::DoNotOptimize(crc32_z(0, page.data(), page.size()));
            if (::write(fd, page.data(), page.size()) != static_cast<ssize_t>(page.size()))
                state.SkipWithError("write failed");
        }
        ::close(fd);
    }
}
BENCHMARK(BM_RawWriteCrc)->Unit(benchmark::kMillisecond)->Apply(repeated);

// The lambda runs once, on the first call; later calls return the same path. BM_ContainerRead and
// BM_RawPreadCrc both read this file, so neither gets an input of its own.
const boost::filesystem::path& readFile()
{
    static const boost::filesystem::path file = [] {
        auto path = workspace().dir / "read.vlm";
        writeContainer(path);
        return path;
    }();
    return file;
}

void BM_ContainerRead(benchmark::State& state)
{
    for (auto _ : state) {
        // A new reader for each iteration puts the cost of opening the container into the figure,
        // along with the 200 page requests.
        PackWrapper reader(readFile(), PackWrapper::Import, "");
        for (int i = 0; i < kPages; ++i)
            reader.requestPageData("doc", pageName(i), [](SharedMemBuffer page) { benchmark::DoNotOptimize(page.data()); });
    }
}
BENCHMARK(BM_ContainerRead)->Unit(benchmark::kMillisecond)->Apply(repeated);

void BM_RawPreadCrc(benchmark::State& state)
{
    const std::string file = readFile().string();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kPageSize]);
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        for (int i = 0; i < kPages; ++i) {
            // Reads equal blocks from the start of the container file without regard to its
            // layout: block 3 begins at byte 614,400. A block that comes back short counts as a
            // failure.
            if (::pread(fd, buffer.get(), kPageSize, static_cast<off_t>(i) * kPageSize) != static_cast<ssize_t>(kPageSize))
                state.SkipWithError("pread failed");
            benchmark::DoNotOptimize(crc32_z(0, buffer.get(), kPageSize));
        }
        ::close(fd);
    }
}
BENCHMARK(BM_RawPreadCrc)->Unit(benchmark::kMillisecond)->Apply(repeated);

} // namespace

int main(int argc, char** argv)
{
    // Inputs are made before any timing starts.
    oneEncodedPage();
    // The benchmarks call oneEncodedPage() and readFile() inside their timed loops, so a first
    // call there would charge the setup to the figure. This call also builds the workspace.
    readFile();
    // Google Benchmark appends the repetition count to the name of a case, giving
    // "BM_Encode/repeats:7". The names below have to match that, which is why the suffix is built
    // from kRepetitions.
    const std::string repeated = "/repeats:" + std::to_string(kRepetitions);
    bench::addRatio("page_encode", "BM_Encode" + repeated, "BM_RawCompress2" + repeated, 0.95);
    bench::addRatio("page_decode", "BM_Decode" + repeated, "BM_RawUncompress" + repeated, 0.95);
    bench::addRatio("container_write", "BM_ContainerWrite" + repeated, "BM_RawWriteCrc" + repeated, 0.85);
    bench::addRatio("container_read", "BM_ContainerRead" + repeated, "BM_RawPreadCrc" + repeated, 0.85);
    return bench::main(argc, argv);
}
