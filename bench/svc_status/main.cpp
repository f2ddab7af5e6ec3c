// bench_svc_status: the status check of one database holding 10,000 submitted mailings of
// one owner (two listings, 100 get_vl_status calls of 100 ids, 10,000 record updates)
// against the same work done directly: the same two listings and the 10,000 updates
// pipelined through one connection (Ipc::SvcProxy, the service's transport) to the same
// database server, and 100 JSON-RPC posts from a raw libcurl handle to the same
// simulator. Both sides are bound by the server's durable writes; they run in alternating
// rounds. Every round writes the same values, so each round finds the same state.
#include "bench/common/BenchCheck.h"
#include "bench/common/DBReplyWaiter.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "service/jobs/StatusUpdater.h"
#include "shared/inet/Request.h"
#include "shared/inet/ThreadInet.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tools/vlopsim/OpSim.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kMailings = 10000;
// Ids per call on the direct side: 10,000 mailings make 100 posts. A different size would change
// the number of round trips compared with the service.
constexpr std::size_t kBatch = 100;
constexpr int kRounds = 5;
constexpr const char* kDB = "bench";
constexpr const char* kOwner = "u=clerk/a=bench";
// Used for the stored mailings and for the simulator's statuses alike, so a check writes back the
// time that is already there.
constexpr std::int64_t kReceived = 1700000000;

// The offset gives every id the same length, from M100000 for 0 to M109999 for 9999.
std::string mailingId(int i) { return "M" + std::to_string(100000 + i); }

// The write callback for libcurl. A body may arrive in several pieces, so each is appended, and
// returning anything but the full byte count would make libcurl abort the transfer.
std::size_t toString(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

struct Setup {
    // configFile() needs the folder and the database port, so both members are declared before
    // cfg, and cfg before the proxies built from it.
    Setup() : sim(simOptions()), cfg(configFile()), proxies(cfg)
    {
        cfg.inetCfg.srvUrl = sim.baseUrl(0);
        cfg.inetCfg.srvUrl2 = sim.baseUrl(1);
        cfg.inetCfg.useProxy = false;
        cfg.inetCfg.useDefaultProxy = false;
        // The simulator has to know the node before any call. The identity it returns goes into
        // the configuration, where the direct posts read their node id too.
        const vlopsim::NodeIdentity node = sim.op().enrol();
        cfg.nodeRego = {node.nodeId, node.keyId, node.key.publicPem};
        updater = std::make_shared<VLSvc::StatusUpdater>(cfg, proxies);
        connection = testdb::dbProxy(db.port(), kDB);
        seed();
    }
    ~Setup()
    {
        // The updater works through the proxies, so it is stopped and waited for before they are.
        updater->requestStop();
        updater->waitStopped();
        proxies.stop();
        Inet::threadShutdown();
    }

    static vlopsim::OpSim::Options simOptions()
    {
        vlopsim::OpSim::Options options;
        // Two sites, because the configuration takes both baseUrl(0) and baseUrl(1).
        options.sites = 2;
        return options;
    }

    boost::filesystem::path configFile()
    {
        const auto file = folder.path() / "VLService.json";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before Config reads it.
        std::ofstream(file) << R"({"DBHost":"127.0.0.1","DBPort":")" << db.port() << "\"}";
        return boost::filesystem::path(file.string());
    }

    // The mailings as the status check leaves them, and the server's status of each.
    void seed()
    {
        // Saves are sent without waiting in between and their replies are collected at the end,
        // which avoids 10,000 separate round trips during setup.
        auto waiter = std::make_shared<bench::DBReplyWaiter>();
        for (int i = 0; i < kMailings; ++i) {
            CVLJob job;
            job.id = mailingId(i);
            job.folder = "submit";
            job.status = 5;
            job.statusText = "Accepted";
            job.userCfgId = kOwner;
            job.receivedTime = kReceived;
            connection->sendCmd(std::make_shared<Ipc::DB::SavePack>(waiter, job.fullPackInf(), job.serialize()));
            // The same status, text and time as in the stored record, so the first round already
            // finds the state that later rounds leave behind.
            sim.op().setStatus(job.id, {5, "Accepted", kReceived});
        }
        for (int i = 0; i < kMailings; ++i)
            waiter->wait();
    }

    void checkByService()
    {
        // Makes the asynchronous check look like a plain call: the callback fulfils the promise
        // and this thread waits on its future. An empty text means success.
        std::promise<std::string> answer;
        updater->checkDB("127.0.0.1:" + db.port(), kDB, [&answer](const std::string& text) { answer.set_value(text); });
        auto result = answer.get_future();
        if (result.wait_for(std::chrono::seconds(300)) != std::future_status::ready)
            throw std::runtime_error("the check did not end");
        const std::string text = result.get();
        if (!text.empty())
            throw std::runtime_error("the check failed: " + text);
    }

    // Works in three phases, each fed by the one before: list the ids, post them in batches, then
    // write the updates taken from the answers.
    void checkDirectly()
    {
        // The two listings.
        auto listed = std::make_shared<bench::DBReplyWaiter>();
        std::vector<std::shared_ptr<Ipc::DB::GetPackInfos>> listings;
        // Every seeded mailing is in "submit", so the ids come from the second listing; "upload"
        // is listed because the service's check makes that listing too.
        for (const std::string folder : {"upload", "submit"}) {
            Ipc::DB::GetPackInfos::ConstrArgs args;
            args.processor = listed;
            args.folder = &folder;
            listings.push_back(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
            connection->sendCmd(listings.back());
        }
        // One wait for each of the two listings; a further folder above needs a further wait here.
        // The replies must not be read before both have arrived.
        listed->wait();
        listed->wait();
        std::vector<std::string> ids;
        for (const auto& listing : listings)
            for (const Ipc::PackInfo& info : listing->resp())
                ids.push_back(info.id);

        // The calls, and the updates their answers give.
        std::vector<Ipc::PackInfo> updates;
        // The inner bound handles a last batch that is not full: 250 ids would go out as 0 to 99,
        // 100 to 199 and 200 to 249. The posts run one after the other, as post() returns only
        // with the reply.
        for (std::size_t first = 0; first < ids.size(); first += kBatch) {
            json::Array vlids;
            for (std::size_t i = first; i < std::min(ids.size(), first + kBatch); ++i)
                vlids.push_back(json::Value(ids[i]));
            json::Object params;
            params["account"] = "bench";
            params["node_id"] = static_cast<std::int64_t>(cfg.nodeRego.nodeId);
            params["upload_status"] = true;
            params["vlids"] = vlids;
            const json::Object reply = post(params);
            for (const json::Value& element : reply["result"].asObject()["vlids"].asArray()) {
                const json::Object fields = element.asObject();
                Ipc::PackInfo update(fields["vlid"].asString(), Ipc::PackInfo::STR_INVALID, Ipc::PackInfo::STR_INVALID);
                update.status = static_cast<long>(fields["status_code"].asInt());
                update.folder = "submit";
                update.statusText = fields["status"].asStringSafe();
                update.receivedTime = fields["received"].asInt();
                updates.push_back(std::move(update));
            }
        }
        // A short listing or a short answer would leave fewer writes below and make the baseline
        // look faster than it is, so the round fails instead.
        if (updates.size() != static_cast<std::size_t>(kMailings))
            throw std::runtime_error("the baseline's calls answered too few mailings");

        // The writes, pipelined.
        auto written = std::make_shared<bench::DBReplyWaiter>();
        // Unlike the listings, these commands are not kept, since nothing is read from them
        // afterwards. The loop below only counts one reply for each.
        for (const Ipc::PackInfo& update : updates)
            connection->sendCmd(std::make_shared<Ipc::DB::UpdatePackInfo>(written, update));
        for (std::size_t i = 0; i < updates.size(); ++i)
            written->wait();
    }

    // All posts share one handle, so libcurl can keep the connection open between them. Options
    // also persist on the handle, so those pointing to locals of this call are set anew every
    // time.
    json::Object post(const json::Object& params)
    {
        std::ostringstream body;
        body << Inet::jsonRpcEnvelope("get_vl_status", params);
        const std::string text = body.str();
        std::string reply;
        curl_easy_setopt(curl.get(), CURLOPT_URL, (sim.baseUrl(0) + "publicinterface/jsonrpc").c_str());
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, toString);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
        // libcurl does not copy this body, so the text must live until the transfer is over. The
        // URL above is copied, which is why a temporary is enough there.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, text.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
        if (curl_easy_perform(curl.get()) != CURLE_OK)
            throw std::runtime_error("a raw post failed");
        return json::strToObject(reply);
    }

    testdb::ScratchDBServer db;
    testfs::TempDir folder;
    vlopsim::OpSim sim;
    VLSvc::Config cfg;
    VLSvc::DBProxies proxies;
    std::shared_ptr<VLSvc::StatusUpdater> updater;
    std::unique_ptr<Ipc::SvcProxy> connection;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{curl_easy_init(), curl_easy_cleanup};
    // The bare "Expect:" removes the header that libcurl may add to larger posts, and with it the
    // wait for a 100 Continue answer. libcurl does not copy the list, so it is held here for as
    // long as the posts need it.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{
        curl_slist_append(curl_slist_append(nullptr, "Content-Type: application/json"), "Expect:"),
        curl_slist_free_all};
};

void BM_StatusCheck(benchmark::State& state)
{
    // Built outside the loop, so that enrolling and the 10,000 saves stay out of the measured
    // time.
    Setup setup;
    for (auto _ : state) {
        const bench::AlternatingTimes times =
            bench::alternateRounds(kRounds, [&setup] { setup.checkByService(); }, [&setup] { setup.checkDirectly(); });
        state.counters["svc_s_per_check"] = times.firstPaired();
        state.counters["bare_s_per_check"] = times.secondMedian;
    }
}

// Runs before main(), so the benchmark is registered when bench::main() looks for it.
const bool registered = [] {
    benchmark::RegisterBenchmark("BM_StatusCheck", BM_StatusCheck)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // The name must match the registered one plus the suffixes from Iterations(1) and
    // UseRealTime(). With a direct side of 2 s, the limit of 1.3 is reached at 2.6 s for the
    // service.
    bench::addCounterSlowdown("svc_status", "BM_StatusCheck/iterations:1/real_time", "svc_s_per_check",
                              "bare_s_per_check", 1.3);
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    // Comes before bench::main(), so the folders are set before any Setup creates the service's
    // objects.
    bench::useScratchDataFolders();
    return bench::main(argc, argv);
}
