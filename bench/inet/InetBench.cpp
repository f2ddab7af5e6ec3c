// The internet client against a raw libcurl easy handle, both talking to the same
// in-process simulator: JSON-RPC POST round trips, and a 256 MiB PUT from a file.
#include "bench/common/BenchCheck.h"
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

void BM_InetJsonRpc(benchmark::State& state)
{
    initClient();
    const std::string url = sim().baseUrl() + "publicinterface/jsonrpc";
    for (auto _ : state) {
        Inet::PostRequest req(url, Inet::jsonRpcEnvelope("echo", params()));
        req.make();
        json::Object reply;
        req.response() >> reply;
        if (!Inet::RequestI::jRPCRespError(reply).empty())
            state.SkipWithError("call failed");
    }
    Inet::threadShutdown();
}

void BM_RawCurlJsonRpc(benchmark::State& state)
{
    CURL* curl = curl_easy_init();
    const std::string url = sim().baseUrl() + "publicinterface/jsonrpc";
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, toString);
    for (auto _ : state) {
        std::ostringstream body;
        body << Inet::jsonRpcEnvelope("echo", params());
        const std::string text = body.str();
        std::string reply;
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
        if (curl_easy_perform(curl) != CURLE_OK)
            state.SkipWithError("call failed");
        json::Object parsed = json::strToObject(reply);
        benchmark::DoNotOptimize(parsed);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

void BM_InetPut(benchmark::State& state)
{
    initClient();
    for (auto _ : state) {
        Inet::UploadFileRequest req(sim().baseUrl() + "bench/put", bigFile(),
                                    [](std::uint64_t, std::uint64_t) { return true; }, nullptr);
        req.make();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPutSize));
    Inet::threadShutdown();
}

std::size_t readFile(char* buffer, std::size_t size, std::size_t count, void* in)
{
    auto* file = static_cast<std::ifstream*>(in);
    file->read(buffer, static_cast<std::streamsize>(size * count));
    return static_cast<std::size_t>(file->gcount());
}

void BM_RawCurlPut(benchmark::State& state)
{
    CURL* curl = curl_easy_init();
    const std::string url = sim().baseUrl() + "bench/rawput";
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (auto _ : state) {
        std::ifstream file(bigFile().string(), std::ios::binary);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kPutSize));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readFile);
        curl_easy_setopt(curl, CURLOPT_READDATA, &file);
        if (curl_easy_perform(curl) != CURLE_OK)
            state.SkipWithError("put failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPutSize));
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

BENCHMARK(BM_InetJsonRpc)->MinTime(1.0);
BENCHMARK(BM_RawCurlJsonRpc)->MinTime(1.0);
BENCHMARK(BM_InetPut)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCurlPut)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    RemoveBigFile cleanup;
    bigFile();
    bench::addRatio("inet_jsonrpc_roundtrip", "BM_InetJsonRpc/min_time:1.000", "BM_RawCurlJsonRpc/min_time:1.000", 0.85);
    bench::addRatio("inet_put_256MiB", "BM_InetPut/iterations:3", "BM_RawCurlPut/iterations:3", 0.9);
    return bench::main(argc, argv);
}
