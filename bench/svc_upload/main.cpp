// bench_svc_upload: one upload session of a 64 MiB file (session start, the resumable PUT,
// the confirmation with the file's SHA-1, the end) against the operator simulator, and
// as the baseline a bare libcurl PUT of the same file into a session of the same
// simulator plus one SHA-1 pass over the file (the hash the session must make). The two
// sides run in alternating rounds; the figure is the ratio of their throughputs. The
// simulator serves from a CPU of its own and both clients send from another (see
// CpuPlacement.h), so that no round has both ends of the transfer share one CPU.
#include "bench/common/BenchCheck.h"
#include "bench/common/CpuPlacement.h"
#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "service/jobs/OperatorRpc.h"
#include "service/jobs/UploadSess.h"
#include "service/jobs/Uploader.h"
#include "shared/foundation/Sha1.h"
#include "shared/inet/InetCfg.h"
#include "shared/inet/ThreadInet.h"
#include "tests/support/TempDir.h"
#include "tools/vlopsim/OpSim.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#include <cstring>

namespace {

constexpr std::uint64_t kFileBytes = 64ull << 20;
constexpr int kRounds = 9;

class Session : public VLSvc::UploadSess {
public:
    using UploadSess::UploadSess;
};

struct Setup {
    explicit Setup(const bench::CpuPlacement& cpus) : simulator(startSimulator(cpus)), sim(*simulator), cfg(boost::filesystem::path((folder.path() / "VLService.json").string())), proxies(cfg)
    {
        cfg.inetCfg.srvUrl = sim.baseUrl(0);
        cfg.inetCfg.srvUrl2 = sim.baseUrl(0);
        cfg.inetCfg.useProxy = false;
        cfg.inetCfg.useDefaultProxy = false;
        cfg.dbPort = "1";
        const vlopsim::NodeIdentity node = sim.op().enrol();
        cfg.nodeRego = {node.nodeId, node.keyId, node.key.publicPem};
        file = folder.path() / "bench.vlm";
        std::ofstream out(file.string(), std::ios::binary);
        std::mt19937_64 random(1);
        std::string block(1 << 20, '\0');
        for (std::uint64_t done = 0; done < kFileBytes; done += block.size()) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                const std::uint64_t r = random();
                std::memcpy(&block[i], &r, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    ~Setup()
    {
        proxies.stop();
        Inet::threadShutdown();
    }

    // The simulator's network thread starts on the server's CPU and stays there.
    static std::unique_ptr<vlopsim::OpSim> startSimulator(const bench::CpuPlacement& cpus)
    {
        const auto onServerCpu = cpus.serverSide();
        vlopsim::OpSim::Options options;
        options.sites = 1;
        return std::make_unique<vlopsim::OpSim>(options);
    }

    void service()
    {
        Session session(uploader);
        session.upload(file);
        if (session.recordedCode() != VLSvc::UploadSess::UPLOADED)
            throw std::runtime_error("the session ended with code " + std::to_string(session.recordedCode()));
    }

    // A session to PUT into, opened through the operator's call (not timed).
    std::string openSession()
    {
        VLSvc::initOperatorInet(cfg);
        json::Object params;
        params["key_id"] = std::to_string(cfg.nodeRego.keyId);
        params["token"] = VLSvc::encryptNodeToken(cfg.nodeRego,
                                                  VLSvc::nodeTokenObject(cfg.nodeRego, VLSvc::tokenTime(), false));
        const json::Object reply = VLSvc::postJsonRpc(cfg, false, Inet::InetCfg::DEFAULT_URL_SUFFIX,
                                                      VLSvc::makeJsonRpc("get_session", params));
        return reply["result"].asObject()["session_id"].asString();
    }

    static std::size_t readFile(char* buffer, std::size_t size, std::size_t count, void* userp)
    {
        return std::fread(buffer, size, count, static_cast<std::FILE*>(userp));
    }
    static std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

    void bare(const std::string& sid)
    {
        const std::string hash = Encrypt::sha1(file).strValue(Encrypt::sha1::Hex);
        benchmark::DoNotOptimize(hash);
        std::FILE* in = std::fopen(file.c_str(), "rb");
        if (!in)
            throw std::runtime_error("cannot open the file");
        CURL* curl = curl_easy_init();
        const std::string url = sim.baseUrl(0) + "direct_upload/" + sid + "/bare.vlm";
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kFileBytes));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readFile);
        curl_easy_setopt(curl, CURLOPT_READDATA, in);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        long status = 0;
        const CURLcode res = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        std::fclose(in);
        if (res != CURLE_OK || status < 200 || status > 299)
            throw std::runtime_error("the bare PUT failed");
    }

    testfs::TempDir folder;
    std::unique_ptr<vlopsim::OpSim> simulator;
    vlopsim::OpSim& sim;
    VLSvc::Config cfg;
    VLSvc::DBProxies proxies;
    VLSvc::Uploader uploader{cfg, proxies, {}};
    boost::filesystem::path file;
};

void BM_Upload(benchmark::State& state)
{
    const bench::CpuPlacement cpus;
    const auto onClientCpu = cpus.clientSide();
    Setup setup(cpus);
    bench::AlternatingTimes times{};
    for (auto _ : state) {
        // The bare side's sessions are opened beforehand: opening is part of neither
        // side's work being compared.
        std::vector<std::string> sessions;
        for (int i = 0; i < kRounds + 2; ++i)
            sessions.push_back(setup.openSession());
        times = bench::alternateRounds(
            kRounds, [&] { setup.service(); },
            [&] {
                setup.bare(sessions.back());
                sessions.pop_back();
            });
    }
    const double mib = static_cast<double>(kFileBytes) / (1 << 20);
    state.counters["svc_MiB_per_s"] = mib / times.firstPaired();
    state.counters["bare_MiB_per_s"] = mib / times.secondMedian;
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_Upload", BM_Upload)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench::addCounterRatio("svc_upload", "BM_Upload/iterations:1/real_time", "svc_MiB_per_s", "bare_MiB_per_s", 0.85);
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    bench::useScratchDataFolders();
    return bench::main(argc, argv);
}
