// The capture library against the bare database commands of the same pages. Both sides
// run in alternating rounds (see bench::alternateRounds); a figure is the median of the
// rounds' own ratios.
//   capture: a print job of 200 pages of 256 KiB through VL_CreateDocV6, VL_AddPage per
//            page and VL_CloseDoc, against the database server's listener in this process
//            and the service stand-in;
//   raw:     the same pages compressed with PageSaverI::zipDbData and sent as SetData
//            plus UpdatePackInfo through one Ipc::SvcProxy, both replies waited per page.
#include "VLDBServer/DBListener.h"
#include "bench/common/BenchCheck.h"
#include "bench/common/DBReplyWaiter.h"
#include "bench/common/PageBytes.h"
#include "outside/libVLDB/DBCmds.h"
#include "servicelib/container/PageSaverI.h"
#include "shared/foundation/Platform.h"
#include "shared/ipc/SvcProxy.h"
#include "tests/support/capture/CaptureLib.h"
#include "tests/support/capture/CaptureWorld.h"
#include "tests/support/svcstub/SvcFixtureStub.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 5;
constexpr int kPages = 200;
constexpr std::size_t kPageBytes = 256 * 1024;

fs::path scratch()
{
    static const fs::path root = [] {
        fs::path dir = fs::temp_directory_path() / ("vl-bench-capture-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ::setenv("VL_PROGRAMDATA", (dir / "programdata").c_str(), 1);
        ::setenv("VL_LOCALAPPDATA", (dir / "localappdata").c_str(), 1);
        return dir;
    }();
    return root;
}

void expect(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

void BM_Capture(benchmark::State& state)
{
    scratch();
    auto listener = Ipc::DB::Listener::start(0, true, 600);
    const std::string dbHost = "127.0.0.1:" + std::to_string(listener->port());
    {
        vltest::SvcFixtureStub service(capturetest::CaptureWorld::fixture(capturetest::WorldSetup(), dbHost));
        capturetest::writeClientFile(service.port());
        capturetest::CaptureLib lib;
        std::vector<std::vector<unsigned char>> pages;
        for (int n = 0; n < kPages; ++n)
            pages.push_back(bench::pageLikeBytes(kPageBytes, static_cast<unsigned>(n)));

        std::u16string packIdBuf(VL_PACKID_BUF_UNITS, u'\0');
        const auto capture = [&] {
            expect(lib.createDoc(u"Invoice bench", u"", packIdBuf.data()) != 0, "VL_CreateDocV6 failed");
            for (const auto& page : pages)
                expect(lib.addPage(packIdBuf.data(), page.data(), static_cast<unsigned>(page.size())) == 1,
                       "VL_AddPage failed");
            expect(lib.closeDoc(packIdBuf.data(), kPages, nullptr) == 1, "VL_CloseDoc failed");
        };
        // The raw side updates the record of a real mailing, as the library does.
        capture();
        const std::string packId = Platform::utf162utf8(packIdBuf.c_str());

        auto waiter = std::make_shared<bench::DBReplyWaiter>();
        Ipc::SvcProxy proxy(Ipc::HostPort("127.0.0.1", std::to_string(listener->port())), Ipc::Timeouts());
        proxy.sendCmd(std::make_shared<Ipc::DB::Connect>(waiter, capturetest::CaptureWorld::DB_NAME,
                                                         Ipc::DB::Connect::EXISTING));
        waiter->wait();
        const auto raw = [&] {
            long count = 0;
            for (const auto& page : pages) {
                ++count;
                SharedMemBuffer data = PageSaverI::zipDbData(page.data(), page.size());
                proxy.sendCmd(std::make_shared<Ipc::DB::SetData>(waiter, packId, "DDT32" + std::to_string(count),
                                                                 std::move(data)));
                proxy.sendCmd(
                    std::make_shared<Ipc::DB::UpdatePackInfo>(waiter, Ipc::PackInfo(packId, 1, count, count)));
                waiter->wait();
                waiter->wait();
            }
        };
        for (auto _ : state) {
            const auto times = bench::alternateRounds(kRounds, capture, raw);
            state.counters["capture_s"] = times.firstPaired();
            state.counters["raw_s"] = times.secondMedian;
        }
        proxy.disconnect(false);
    }
    listener->stopRequest();
    listener->waitStopped();
}

BENCHMARK(BM_Capture)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench::addCounterSlowdown("capture_vs_raw", "BM_Capture/iterations:1", "capture_s", "raw_s", 1.25);
    const int rc = bench::main(argc, argv);
    std::error_code ec;
    fs::remove_all(scratch(), ec);
    return rc;
}
