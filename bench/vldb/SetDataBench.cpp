// A 1 MiB SetData round trip (request JSON, the raw payload, the server's empty reply,
// the client's dispatch) through SvcProxy and SvcStub on loopback, against a raw TCP
// exchange of the same bytes: one side writes 1 MiB, the other reads it and answers
// one byte, on a connection made once. Both sides run their client on one CPU and
// their server on another (see CpuPlacement.h).
#include "bench/common/BenchCheck.h"
#include "bench/common/CpuPlacement.h"
#include "bench/common/DBReplyWaiter.h"
#include "bench/common/RawTcp.h"
#include "outside/libVLDB/DBCmds.h"
#include "shared/ipc/SvcProxy.h"
#include "shared/ipc/SvcStub.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace rawtcp = bench::rawtcp;

constexpr std::size_t kPayload = 1 << 20;

SharedMemBuffer payload()
{
    SharedMemBuffer bytes = SharedMemBuffer::allocate(kPayload);
    for (std::size_t i = 0; i < kPayload; ++i)
        bytes.data()[i] = static_cast<unsigned char>(i * 31);
    return bytes;
}

// Answers every request at once.
class Answerer : public Ipc::DB::CmdProcessorDBI {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override { stub->onRespReady(cmd); }
    Ipc::SvcStub* stub = nullptr;
};


// A raw TCP server on 127.0.0.1: reads payloads of kPayload bytes and answers each with
// one byte, on one connection made once.
class RawServer {
public:
    explicit RawServer(const bench::CpuPlacement& cpus)
        : thread_([this, &cpus] { serveOn(cpus); }), client_(rawtcp::connectLoopback(listener_.port()))
    {
    }
    ~RawServer()
    {
        ::shutdown(client_, SHUT_RDWR);
        ::close(client_);
        thread_.join();
    }
    void roundTrip(const SharedMemBuffer& bytes)
    {
        rawtcp::sendAll(client_, bytes.data(), bytes.size());
        unsigned char ack = 0;
        if (!rawtcp::readAll(client_, &ack, 1))
            throw std::runtime_error("raw server went away");
    }

private:
    void serveOn(const bench::CpuPlacement& cpus)
    {
        const auto onServerCpu = cpus.serverSide();
        const int conn = listener_.accept();
        if (conn < 0)
            return;
        std::vector<unsigned char> in(kPayload);
        unsigned char ack = 1;
        while (rawtcp::readAll(conn, in.data(), in.size()) && ::send(conn, &ack, 1, MSG_NOSIGNAL) == 1) {
        }
        ::close(conn);
    }
    rawtcp::Listener listener_;
    std::thread thread_;
    int client_;
};

// Our side: a stub on 127.0.0.1 that answers every SetData at once, and a proxy to it.
class Ours {
public:
    // The stub's workers start on the server's CPU, the proxy's IO thread on the
    // caller's.
    explicit Ours(const bench::CpuPlacement& cpus)
        : stub_(startStub(cpus, answerer_)),
          proxy_(Ipc::HostPort("127.0.0.1", std::to_string(stub_->port())), Ipc::Timeouts())
    {
    }
    void roundTrip(const SharedMemBuffer& bytes)
    {
        proxy_.sendCmd(std::make_shared<Ipc::DB::SetData>(waiter_, "doc", "page", bytes));
        waiter_->wait();
    }

private:
    static std::unique_ptr<Ipc::SvcStub> startStub(const bench::CpuPlacement& cpus, const std::shared_ptr<Answerer>& answerer)
    {
        const auto onServerCpu = cpus.serverSide();
        auto stub = std::make_unique<Ipc::SvcStub>(
            0, true,
            [answerer](std::uint8_t tag) -> std::shared_ptr<Ipc::CmdI> {
                if (tag == Ipc::DB::SetData::TAG)
                    return std::make_shared<Ipc::DB::SetData>(answerer);
                return nullptr;
            },
            600);
        answerer->stub = stub.get();
        stub->start();
        return stub;
    }

    std::shared_ptr<Answerer> answerer_ = std::make_shared<Answerer>();
    std::shared_ptr<bench::DBReplyWaiter> waiter_ = std::make_shared<bench::DBReplyWaiter>();
    std::unique_ptr<Ipc::SvcStub> stub_;
    Ipc::SvcProxy proxy_;
};

constexpr int kRounds = 31;
constexpr int kTripsPerRound = 100;

// Both sides measured in alternating rounds, so that they share the machine's load.
void BM_SetData1MiB(benchmark::State& state)
{
    const bench::CpuPlacement cpus;
    const auto onClientCpu = cpus.clientSide();
    Ours ours(cpus);
    RawServer raw(cpus);
    const SharedMemBuffer bytes = payload();
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            kRounds,
            [&] {
                for (int i = 0; i < kTripsPerRound; ++i)
                    ours.roundTrip(bytes);
            },
            [&] {
                for (int i = 0; i < kTripsPerRound; ++i)
                    raw.roundTrip(bytes);
            });
        state.counters["ours_trips_per_s"] = kTripsPerRound / times.firstPaired();
        state.counters["raw_trips_per_s"] = kTripsPerRound / times.secondMedian;
    }
}

// For information: the same exchange without a payload.
void BM_SetDataEmpty(benchmark::State& state)
{
    const bench::CpuPlacement cpus;
    const auto onClientCpu = cpus.clientSide();
    Ours ours(cpus);
    SharedMemBuffer none = payload();
    none.setSize(0);
    for (auto _ : state)
        ours.roundTrip(none);
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_SetData1MiB", BM_SetData1MiB)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("BM_SetDataEmpty", BM_SetDataEmpty);
    bench::addCounterRatio("setdata_1mib_round_trip", "BM_SetData1MiB/iterations:1/real_time", "ours_trips_per_s",
                           "raw_trips_per_s", 0.6);
    return true;
}();

} // namespace
