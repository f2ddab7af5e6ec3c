// The database tool's copy and clean against bare clients doing the same commands on the
// same real database server, in alternating rounds (bench::alternateRounds):
// - copy: `VLDbAdmin -db <port>\<new> -cp -src_db localhost:<port>\src` of 200 mailings
//   of 10 pages of 64 KiB, against a client that per mailing sends the same GetPack,
//   pipelines GetData on one raw proxy with a SetData on a second one for each reply,
//   then sends one SavePack;
// - clean: `VLDbAdmin -db <port>\kept -c` over 10,000 mailings that all stay, against
//   10,000 pipelined GetPack on one raw proxy followed by one Cleanup with the same ids.
#include "bench/common/BenchCheck.h"
#include "bench/common/DBReplyWaiter.h"
#include "bench/dbadmin/BenchDb.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bench::proxyTo;
using bench::scratch;

constexpr int kRounds = 5;
constexpr int kCopyMailings = 200;
constexpr int kCopyPages = 10;
// 200 mailings of 10 pages of 64 KiB make 125 MiB of page data for one copy.
constexpr std::size_t kPageBytes = 64 * 1024;
constexpr int kCleanMailings = 10000;

// Seeding, metadata and the raw copy all build page names here, because a page is stored and read
// by its name. The number is padded to four digits: 7 gives DDT320007.TDD.
std::string pageName(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "DDT32%04d.TDD", n);
    return name;
}

// Metadata of a mailing with one letters document (its own id) of the given pages.
SharedMemBuffer metadata(const std::string& id, int pages)
{
    std::string list;
    // Pages count from 1, and the comma goes before each page except the first. Nothing is
    // escaped, so an id must not hold quotes or backslashes; the ids used here are M and a number.
    for (int n = 1; n <= pages; ++n)
        list += std::string(n > 1 ? "," : "") + "{\"n\":\"" + pageName(n) + "\"}";
    const std::string text = "{\"fmt\":1,\"id\":\"" + id + "\",\"title\":\"Bench\",\"docs\":[{\"id\":\"" + id +
                             "\",\"title\":\"Letters\",\"time\":1,\"sections\":[{\"pages\":[" + list + "]}]}]}";
    return SharedMemBuffer::copyOf(text.data(), text.size());
}

std::shared_ptr<Ipc::PackInfo> record(const std::string& id, int pages, int n)
{
    // Adding n gives each seeded mailing a time of its own.
    return std::make_shared<Ipc::PackInfo>(id, "completed", 10L, 1L, long(pages), long(pages),
                                           std::int64_t{1600000000} + n, std::int64_t{0}, std::int64_t{0}, "Bench",
                                           std::string(), Ipc::UseInfos(), "u=bench");
}

// Sends every command, then takes every reply.
void pipeline(Ipc::SvcProxy& proxy, const std::vector<std::shared_ptr<Ipc::CmdI>>& cmds,
              bench::DBReplyWaiter& waiter)
{
    for (const auto& cmd : cmds)
        proxy.sendCmd(cmd);
    // One wait takes one reply, so every command in the list must answer to this waiter. A reply
    // left behind would be taken for the answer to a later command.
    for (std::size_t i = 0; i < cmds.size(); ++i)
        waiter.wait();
}

// With pageData false the metadata still names the pages, but no page bytes are stored.
void seed(const std::string& port, const std::string& db, int mailings, int pages, bool pageData)
{
    auto proxy = proxyTo(port, db);
    auto waiter = std::make_shared<bench::DBReplyWaiter>();
    std::vector<std::shared_ptr<Ipc::CmdI>> cmds;
    for (int i = 0; i < mailings; ++i) {
        const std::string id = "M" + std::to_string(i);
        cmds.push_back(std::make_shared<Ipc::DB::SavePack>(waiter, record(id, pages, i), metadata(id, pages)));
        // The seed i * 100 + p differs for each page as long as a mailing has fewer than 100:
        // mailing 3, page 7 gives 307.
        for (int p = 1; pageData && p <= pages; ++p)
            cmds.push_back(std::make_shared<Ipc::DB::SetData>(waiter, id, pageName(p),
                                                              bench::pageBytes(kPageBytes, i * 100 + p)));
    }
    // The whole list is in memory before the first command goes out: 200 SavePack and 2,000
    // SetData for the copy benchmark.
    pipeline(*proxy, cmds, *waiter);
}

// Hands each page that arrives from the source to the target.
class PageRelay : public Ipc::DB::CmdProcessorDBI {
public:
    PageRelay(Ipc::SvcProxy& target, std::shared_ptr<bench::DBReplyWaiter> saved)
        : target_(target), saved_(std::move(saved))
    {
    }
    using Ipc::DB::CmdProcessorDBI::visit;
    // The reply to a read starts the write, so reading and writing overlap. The write answers to
    // saved_, which means that the waiter counts pages stored, not pages read.
    void visit(Ipc::DB::GetData& cmd) override
    {
        target_.sendCmd(std::make_shared<Ipc::DB::SetData>(
            saved_, cmd.docId(), cmd.dataName(), SharedMemBuffer::copyOf(cmd.resp().data(), cmd.resp().size())));
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string&) override
    {
        failed = true;
        return false;
    }
    // Atomic because the reply handler sets it while rawCopy reads it.
    std::atomic<bool> failed{false};

private:
    // Not owned: the target proxy must outlive the last page that arrives.
    Ipc::SvcProxy& target_;
    std::shared_ptr<bench::DBReplyWaiter> saved_;
};

void rawCopy(const std::string& port, const std::string& targetDb)
{
    auto source = proxyTo(port, "src");
    auto target = proxyTo(port, targetDb);
    auto waiter = std::make_shared<bench::DBReplyWaiter>();
    auto relay = std::make_shared<PageRelay>(*target, waiter);
    for (int i = 0; i < kCopyMailings; ++i) {
        const std::string id = "M" + std::to_string(i);
        // The command object is kept because its reply is read from it further down, when the
        // record and metadata are saved to the target.
        auto get = std::make_shared<Ipc::DB::GetPack>(
            waiter, Ipc::PackInfo(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID));
        source->sendCmd(get);
        waiter->wait();
        for (int p = 1; p <= kCopyPages; ++p)
            source->sendCmd(std::make_shared<Ipc::DB::GetData>(relay, id, pageName(p)));
        // These waits take the replies to the relay's SetData commands, one per page. The record
        // is sent after them, so it reaches the target when its pages are already there.
        for (int p = 1; p <= kCopyPages; ++p)
            waiter->wait();
        if (relay->failed)
            throw std::runtime_error("a page read failed");
        target->sendCmd(std::make_shared<Ipc::DB::SavePack>(waiter, get->pInf(), get->packData()));
        waiter->wait();
    }
}

void rawClean(const std::string& port)
{
    auto proxy = proxyTo(port, "kept");
    auto waiter = std::make_shared<bench::DBReplyWaiter>();
    std::vector<std::shared_ptr<Ipc::CmdI>> reads;
    std::unordered_set<std::string> ids;
    for (int i = 0; i < kCleanMailings; ++i) {
        const std::string id = "M" + std::to_string(i);
        ids.insert(id);
        reads.push_back(std::make_shared<Ipc::DB::GetPack>(
            waiter, Ipc::PackInfo(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID)));
    }
    // All reads are answered before Cleanup is sent, so the two steps don't overlap.
    pipeline(*proxy, reads, *waiter);
    // Cleanup reports progress instead of a single reply, so it gets its own waiter, new in each
    // round.
    auto cleanup = std::make_shared<bench::ProgressWaiter<Ipc::DB::Cleanup>>();
    proxy->sendCmd(std::make_shared<Ipc::DB::Cleanup>(cleanup, std::move(ids)));
    cleanup->wait();
}

void BM_Copy(benchmark::State& state)
{
    bench::Server server(scratch() / "copy-server");
    seed(server.port(), "src", kCopyMailings, kCopyPages, true);
    // Both sides draw from this one counter, so each copy goes into a new database and never meets
    // mailings from an earlier round, for example tool0 and then raw1.
    int round = 0;
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds,
            [&] {
                bench::runDbAdmin({"-db", server.port() + "\\tool" + std::to_string(round++), "-cp", "-src_db",
                                   "localhost:" + server.port() + "\\src"});
            },
            [&] { rawCopy(server.port(), "raw" + std::to_string(round++)); });
        state.counters["tool_s"] = times.firstPaired();
        state.counters["raw_s"] = times.secondMedian;
    }
}

void BM_Clean(benchmark::State& state)
{
    bench::Server server(scratch() / "clean-server");
    // One page name per mailing and no page data. Both sides can use the same database in every
    // round because all its mailings are kept.
    seed(server.port(), "kept", kCleanMailings, 1, false);
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds, [&] { bench::runDbAdmin({"-db", server.port() + "\\kept", "-c"}); },
            [&] { rawClean(server.port()); });
        state.counters["tool_s"] = times.firstPaired();
        state.counters["raw_s"] = times.secondMedian;
    }
}

// The rounds repeat inside the single iteration. Iterations(1) also adds "/iterations:1" to the
// benchmark's name, which main has to use when it refers to the counters.
BENCHMARK(BM_Copy)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clean)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The benchmark and counter names must match those set above exactly, and the comparisons are
    // registered before bench::main runs.
    bench::addCounterSlowdown("copy_tool_vs_raw", "BM_Copy/iterations:1", "tool_s", "raw_s", 1.3);
    bench::addCounterSlowdown("clean_tool_vs_raw", "BM_Clean/iterations:1", "tool_s", "raw_s", 1.5);
    const int rc = bench::main(argc, argv);
    std::error_code ignored;
    // The servers are locals of the benchmarks and have ended by now. The error_code form doesn't
    // throw, so a failed removal leaves the result unchanged.
    fs::remove_all(scratch(), ignored);
    return rc;
}
