// The internet client against a raw libcurl easy handle, both talking to the same
// in-process simulator: JSON-RPC POST round trips, and a 256 MiB PUT from a file. The
// simulator's network thread serves from a CPU of its own and both clients call from
// another (see CpuPlacement.h): a round trip of a few tens of microseconds is otherwise
// decided by whether the scheduler happens to put the two on one CPU.
#include "bench/common/BenchCheck.h"
#include "bench/common/CpuPlacement.h"
#include "shared/inet/Request.h"
#include "shared/inet/ThreadInet.h"
#include "shared/inet/UploadFileRequest.h"
#include "tools/vlopsim/OpSim.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <boost/json.hpp>

#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr std::uint64_t kPutSize = 256ull << 20;

vlopsim::OpSim& sim()
{
    static vlopsim::OpSim instance([] {
        vlopsim::OpSim::Options options;
        options.keepUploads = false;
        return options;
    }());
    static bool methods = [] {
        instance.addMethod("echo", [](const boost::json::object& p) { return boost::json::value(p); });
        return true;
    }();
    (void)methods;
    return instance;
}

const boost::filesystem::path& bigFile()
{
    static const boost::filesystem::path path = [] {
        auto p = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("bench-inet-%%%%%%.bin");
        std::ofstream out(p.string(), std::ios::binary);
        std::vector<char> block(1 << 20, 'x');
        for (std::uint64_t i = 0; i < kPutSize / block.size(); ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        return p;
    }();
    return path;
}

struct RemoveBigFile {
    ~RemoveBigFile()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove(bigFile(), ignored);
    }
};

void initClient()
{
    Inet::InetCfg cfg("bench 1.0");
    cfg.srvUrl = cfg.srvUrl2 = sim().baseUrl();
    cfg.useProxy = false;
    Inet::ThreadInet::inst().init(cfg, {true, false, false});
}

const json::Object& params()
{
    static const json::Object p{{"job", "J-1"}, {"pages", 3}, {"name", "Quarterly letter"}};
    return p;
}

std::size_t toString(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One JSON-RPC call through our request classes.
bool ourCall(const std::string& url)
{
    Inet::PostRequest req(url, Inet::jsonRpcEnvelope("echo", params()));
    req.make();
    json::Object reply;
    req.response() >> reply;
    return Inet::RequestI::jRPCRespError(reply).empty();
}

// The same call on a bare libcurl easy handle kept across calls.
class RawRpc {
public:
    explicit RawRpc(const std::string& url)
        : curl_(curl_easy_init()),
          headers_(curl_slist_append(curl_slist_append(nullptr, "Content-Type: application/json"), "Expect:"))
    {
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, toString);
    }
    ~RawRpc()
    {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    RawRpc(const RawRpc&) = delete;
    RawRpc& operator=(const RawRpc&) = delete;

    bool call()
    {
        std::ostringstream body;
        body << Inet::jsonRpcEnvelope("echo", params());
        const std::string text = body.str();
        std::string reply;
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, text.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
        if (curl_easy_perform(curl_) != CURLE_OK)
            return false;
        json::Object parsed = json::strToObject(reply);
        benchmark::DoNotOptimize(parsed);
        return true;
    }

private:
    CURL* curl_;
    curl_slist* headers_;
};

constexpr int kRpcRounds = 21;
constexpr int kCallsPerRound = 400;

// Both clients in alternating rounds of a few hundred calls: a call is a loopback round
// trip of tens of microseconds, so the load of other processes changes over the time two
// separate one-second runs take; rounds this short share it. The median round of each
// side counts, since every call waits on a wake-up that load can hasten as well as delay.
void BM_JsonRpc(benchmark::State& state)
{
    initClient();
    const std::string url = sim().baseUrl() + "publicinterface/jsonrpc";
    RawRpc raw(url);
    bool ok = true;
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(
            kRpcRounds,
            [&] {
                for (int i = 0; i < kCallsPerRound; ++i)
                    ok = ourCall(url) && ok;
            },
            [&] {
                for (int i = 0; i < kCallsPerRound; ++i)
                    ok = raw.call() && ok;
            });
    Inet::threadShutdown();
    if (!ok) {
        state.SkipWithError("call failed");
        return;
    }
    state.counters["ours_calls_per_s"] = kCallsPerRound / m.firstPaired();
    state.counters["raw_calls_per_s"] = kCallsPerRound / m.secondMedian;
}

std::size_t readFile(char* buffer, std::size_t size, std::size_t count, void* in)
{
    auto* file = static_cast<std::ifstream*>(in);
    file->read(buffer, static_cast<std::streamsize>(size * count));
    return static_cast<std::size_t>(file->gcount());
}

// A raw libcurl PUT of the big file on one easy handle kept across uploads.
class RawPut {
public:
    RawPut() : curl_(curl_easy_init()), headers_(curl_slist_append(nullptr, "Expect:")) {}
    ~RawPut()
    {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    RawPut(const RawPut&) = delete;
    RawPut& operator=(const RawPut&) = delete;

    bool put()
    {
        const std::string url = sim().baseUrl() + "bench/rawput";
        std::ifstream file(bigFile().string(), std::ios::binary);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kPutSize));
        curl_easy_setopt(curl_, CURLOPT_READFUNCTION, readFile);
        curl_easy_setopt(curl_, CURLOPT_READDATA, &file);
        return curl_easy_perform(curl_) == CURLE_OK;
    }

private:
    CURL* curl_;
    curl_slist* headers_;
};

constexpr int kPutRounds = 15;

// Our resumable upload and the raw PUT in alternating rounds: a 256 MiB transfer over
// loopback takes a tenth of a second, short enough for a burst of load from other
// processes to decide a comparison of two runs made one after the other; the two runs of
// a round meet the same load.
void BM_Put(benchmark::State& state)
{
    initClient();
    RawPut raw;
    bool ok = true;
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(
            kPutRounds,
            [&] {
                Inet::UploadFileRequest req(sim().baseUrl() + "bench/put", bigFile(),
                                            [](std::uint64_t, std::uint64_t) { return true; }, nullptr);
                req.make();
            },
            [&] { ok = raw.put() && ok; });
    Inet::threadShutdown();
    if (!ok) {
        state.SkipWithError("put failed");
        return;
    }
    state.counters["ours_bytes_per_s"] = static_cast<double>(kPutSize) / m.firstPaired();
    state.counters["raw_bytes_per_s"] = static_cast<double>(kPutSize) / m.secondMedian;
}

BENCHMARK(BM_JsonRpc)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Put)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    RemoveBigFile cleanup;
    bigFile();
    const bench::CpuPlacement cpus;
    {
        const auto onServerCpu = cpus.serverSide();
        sim();
    }
    const auto onClientCpu = cpus.clientSide();
    bench::addCounterRatio("inet_jsonrpc_roundtrip", "BM_JsonRpc/iterations:1/real_time", "ours_calls_per_s",
                           "raw_calls_per_s", 0.85);
    bench::addCounterRatio("inet_put_256MiB", "BM_Put/iterations:1/real_time", "ours_bytes_per_s", "raw_bytes_per_s", 0.9);
    return bench::main(argc, argv);
}
