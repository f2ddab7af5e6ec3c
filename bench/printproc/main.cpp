// The print processor's two paths against the plain copy they amount to, in alternating
// rounds (each figure the median of its rounds' ratios, as rates):
// - a 64 MiB spool stream of 256 KiB pages taken apart by Parser::get1Page with the pages
//   passed to nothing, against read() of the same file in the same chunks (record head,
//   then body);
// - a 64 MiB raw job copied into a file through the exports (open, print, close), against
//   a 16 KiB read/write loop from the same data into a new file.
// The files live in a temporary folder (page cache), so both sides are bound by copying.
#include "bench/common/BenchCheck.h"
#include "printer/common/PrinterSettings.h"
#include "printer/common/SpoolStream.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/procdll/include/vl_printproc_abi.h"
#include "tests/support/TempDir.h"

#include "JobDataReader.h"
#include "Parser.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 7;
// A raw round is a copy of some 40 ms; its time moves by a third from round to round.
constexpr int kRawRounds = 21;
// Both benchmarks use this size. It is the upper limit for the stream file and the exact size of
// the raw job.
constexpr std::size_t kStreamBytes = 64u << 20;
constexpr std::uint32_t kPageBytes = 256u << 10;
constexpr std::size_t kCopyChunk = 16u << 10;

// A folder of its own for the run, with the program-data folders pointed into it so that
// the processor's log stays there too.
class BenchFolder {
public:
    // The temporary folder is a member, so it exists before this body runs. The last argument 1
    // replaces values the caller may have set, which keeps a real spool folder out of the run.
    BenchFolder()
    {
        ::setenv("VL_PROGRAMDATA", (dir_.path() / "programdata").c_str(), 1);
        ::setenv("VL_LOCALAPPDATA", (dir_.path() / "localappdata").c_str(), 1);
        ::setenv("VL_SPOOL_ROOT", (dir_.path() / "spool").c_str(), 1);
    }
    const fs::path& path() const { return dir_.path(); }

private:
    testfs::TempDir dir_;
};

// The first call creates the folder and sets the variables. It therefore has to come before the
// printer is installed and the processor library is loaded, and both benchmarks begin with it.
BenchFolder& folder()
{
    static BenchFolder instance;
    return instance;
}

std::string randomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // Fills four bytes at a time. The sizes used here are multiples of 4, so no zero bytes remain
    // at the end.
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        const std::uint32_t v = random();
        std::memcpy(bytes.data() + i, &v, 4);
    }
    return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Output is buffered, so a full disk may show only when the buffer is flushed. The stream is
    // checked after that, before anyone relies on the file.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// The mode matters only when the flags include O_CREAT, so callers that just read leave it at 0.
int openOrThrow(const fs::path& path, int flags, mode_t mode = 0)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path.string());
    return fd;
}

// A single read may return fewer bytes than asked for, so it is repeated until the buffer is full.
// End of file and an error both give false, and the buffer may then be partly filled.
bool readFull(int fd, void* buffer, std::size_t size)
{
    auto* at = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Continues after a partial write. A result of zero also counts as a failure, or the loop might
// never end.
void writeFull(int fd, const void* buffer, std::size_t size)
{
    const auto* at = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n <= 0)
            throw std::runtime_error("write failed");
        at += n;
        size -= static_cast<std::size_t>(n);
    }
}

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Divides the bytes by the seconds, so larger is better here. That is why main uses
// addCounterRatio for these figures.
void report(benchmark::State& state, const bench::AlternatingTimes& times, double bytes)
{
    state.counters["ours_rate"] = bytes / times.firstPaired();
    state.counters["base_rate"] = bytes / times.secondMedian;
}

void BM_ParseStream(benchmark::State& state)
{
    const fs::path stream = folder().path() / "stream.spl";
    {
        std::string bytes = vlprn::spool::headerRecord();
        const std::string page = randomBytes(kPageBytes, 1);
        // Counts the next record's 8-byte head and its body before adding it, so the file never
        // exceeds 64 MiB. A record takes 262152 bytes, so at most 255 pages fit.
        while (bytes.size() + 8 + kPageBytes <= kStreamBytes)
            bytes += vlprn::spool::record(vlprn::spool::PAGE_RECORD_TYPE, page);
        writeFile(stream, bytes);
    }
    // The rate is based on the real file size, which is a little under the 64 MiB limit.
    const double bytes = static_cast<double>(fs::file_size(stream));
    // Large enough for each record of this stream, since they all carry exactly kPageBytes. The
    // copying side below reads into it by the size found in the head, so larger pages would need a
    // larger buffer.
    std::vector<std::uint8_t> body(kPageBytes);
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds,
            [&] {
                // Each round opens the file again and uses a new reader and parser, because the
                // previous round has read to the end.
                vlprn::JobDataReader reader(prn::JobData::adopt(openOrThrow(stream, O_RDONLY), 1));
                vlprn::Parser parser;
                // The parser has to take the stream's header before pages can be asked for. A
                // refusal throws, since there would be no pages to time.
                if (!parser.init(reader))
                    throw std::runtime_error("the stream's header is refused");
                std::uint32_t size = 0;
                // Runs until the parser returns null. The pages are only kept from being optimised
                // away, so what is measured is taking the stream apart.
                while (const std::uint8_t* page = parser.get1Page(size))
                    benchmark::DoNotOptimize(page);
            },
            [&] {
                const int fd = openOrThrow(stream, O_RDONLY);
                std::array<std::uint8_t, vlprn::spool::HEAD_SIZE> head{};
                // Reads past the stream's own header record, so that the loop begins with the head
                // of the first page.
                readFull(fd, head.data(), head.size());
                while (readFull(fd, head.data(), head.size())) {
                    // Bytes 4 to 7 hold the body size, lowest byte first. For 256 KiB they are 0,
                    // 0, 4, 0, and 4 << 16 gives 262144. The top byte is cast first because
                    // shifting it as a signed int could overflow.
                    const std::uint32_t size = static_cast<std::uint32_t>(head[4]) | head[5] << 8 | head[6] << 16 |
                                               static_cast<std::uint32_t>(head[7]) << 24;
                    if (!readFull(fd, body.data(), size))
                        break;
                    benchmark::DoNotOptimize(body.data());
                }
                ::close(fd);
            });
        report(state, times, bytes);
    }
}

// The print processor as the spool host loads it.
struct ProcessorLibrary {
    // Members are initialised in the order they are declared. The module has to stay first because
    // the three bind() calls below use it. RTLD_NOW makes unresolved symbols show up here and not
    // in the middle of a timed call.
    void* module = ::dlopen(VL_PRINTPROC_PATH, RTLD_NOW | RTLD_LOCAL);
    VL_OpenPrintProcessor_fn open = bind<VL_OpenPrintProcessor_fn>("OpenPrintProcessor");
    VL_PrintDocumentOnPrintProcessor_fn print = bind<VL_PrintDocumentOnPrintProcessor_fn>("PrintDocumentOnPrintProcessor");
    VL_ClosePrintProcessor_fn close = bind<VL_ClosePrintProcessor_fn>("ClosePrintProcessor");

    template <class F>
    F bind(const char* name)
    {
        // The first bind() call reports a failed load, so the constructor throws before any
        // function pointer is used.
        if (!module)
            throw std::runtime_error(std::string("cannot load the print processor: ") + ::dlerror());
        return reinterpret_cast<F>(::dlsym(module, name));
    }
};

void BM_RawJobToFile(benchmark::State& state)
{
    const fs::path source = folder().path() / "raw.bin";
    // The job and the copy loop both read this one file, so they move the same bytes from the same
    // place.
    writeFile(source, randomBytes(kStreamBytes, 2));
    const fs::path out = folder().path() / "out";
    fs::create_directories(out);
    const std::u16string name = u"Bench";
    prn::PrinterInfo2 info;
    info.printerName = name;
    info.driverName = std::u16string(vlprn::DEFAULT_DRIVER_NAME);
    info.printProcessor = std::u16string(vlprn::DEFAULT_PRINT_PROCESSOR);
    // The settings make this a raw printer that writes into the out folder. They have to be in
    // place before the first job is added.
    if (!prn::Printer::install(info, {{u"VLPrinterPurpose", prn::PrinterValue::text(u"RAW")},
                                      {u"VLOutFileFolder", prn::PrinterValue::text(prn::toUtf16(out.string()))},
                                      {u"VLOutFileTemplate", prn::PrinterValue::text(u"raw_#I6#.prn")}}))
        throw std::runtime_error("cannot install the bench printer");
    // Loaded once for all rounds, so the time of dlopen is not in any figure. It comes after
    // folder() has set the variables.
    ProcessorLibrary processor;
    const fs::path copy = folder().path() / "copy.bin";
    std::vector<char> chunk(kCopyChunk);

    // The job is submitted before its round's clock starts: the submission is the
    // spooler's work, not the processor's.
    const auto printJob = [&] {
        // Removes the previous round's output before the clock starts. Each job then writes into
        // an empty folder, just as the copy loop starts without its target.
        for (const auto& old : fs::directory_iterator(out))
            fs::remove(old.path());
        prn::Printer printer = *prn::Printer::open(name);
        const std::uint32_t job = *printer.addJob({u"bench", u"Raw job", u"RAW", {}});
        const fs::path data = printer.jobDataPath(job);
        // The link below cannot be created while a file of that name exists, so the job's own data
        // file goes first.
        fs::remove(data);
        // A hard link makes the source the job's data without copying 64 MiB. It needs both names
        // on one file system. Deleting the job's name leaves the source intact, but writing
        // through it would change the source for later rounds.
        fs::create_hard_link(source, data);
        const std::u16string document = prn::jobDataName(name, job);
        // Holds plain pointers into name and the literals, so these must outlive the calls below.
        // The job number ties the opened processor to the job just added.
        VL_PRINTPROCESSOROPENDATA open{nullptr, u"RAW", u"", u"Raw job", job, nullptr, name.c_str()};
        return seconds([&] {
            // The three calls depend on each other in this order. The first one to fail ends the
            // chain and throws, so a failed job never counts as a fast one.
            void* handle = processor.open(name.c_str(), &open);
            if (!handle || !processor.print(handle, document.c_str()) || !processor.close(handle))
                throw std::runtime_error("the raw job failed");
        });
    };
    const auto copyLoop = [&] {
        // The target is opened with O_EXCL, which refuses an existing file, so the old copy has to
        // go. Removing it is not timed.
        fs::remove(copy);
        return seconds([&] {
            const int in = openOrThrow(source, O_RDONLY);
            const int outFd = openOrThrow(copy, O_WRONLY | O_CREAT | O_EXCL, 0640);
            for (;;) {
                // A short read is fine here, since exactly the n bytes received are written. The
                // loop ends at n = 0, the end of the file.
                const ssize_t n = ::read(in, chunk.data(), chunk.size());
                if (n <= 0)
                    break;
                writeFull(outFd, chunk.data(), static_cast<std::size_t>(n));
            }
            ::close(outFd);
            ::close(in);
        });
    };
    // Both callbacks return their own seconds, so their preparation stays out of the figures. The
    // raw job is exactly kStreamBytes long, so the constant serves as the byte count.
    for (auto _ : state)
        report(state, bench::alternateTimedRounds(kRawRounds, printJob, copyLoop), static_cast<double>(kStreamBytes));
}

} // namespace

// The rounds run inside the body, so one iteration is enough. This setting adds "/iterations:1" to
// the names used in main.
BENCHMARK(BM_ParseStream)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawJobToFile)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The checks use the rate counters set by report(), so these names have to stay the same in
    // both places.
    bench::addCounterRatio("emf_stream_vs_read", "BM_ParseStream/iterations:1", "ours_rate", "base_rate", 0.8);
    bench::addCounterRatio("raw_job_vs_copy_loop", "BM_RawJobToFile/iterations:1", "ours_rate", "base_rate", 0.9);
    return bench::main(argc, argv);
}
