// Our transport (SvcProxy -> SvcStub, an echo command) against a raw asio echo of the
// same frames over loopback. Each side's client runs on one CPU and its server on
// another, as in the other client/server benchmarks.
#include "bench/common/BenchCheck.h"
#include "bench/common/CpuPlacement.h"
#include "shared/foundation/Json.h"
#include "shared/ipc/JsonCmdBase.h"
#include "shared/ipc/SvcProxy.h"
#include "shared/ipc/SvcStub.h"

#include <benchmark/benchmark.h>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using boost::asio::ip::tcp;
constexpr std::uint8_t ECHO_TAG = 10;
constexpr auto WAIT_LIMIT = std::chrono::seconds(30);

class EchoCmd : public Ipc::JsonCmdBase {
public:
    EchoCmd(std::string t, std::shared_ptr<Ipc::CmdProcessorI> processor)
        : JsonCmdBase(ECHO_TAG, std::move(processor)), text(std::move(t))
    {
    }
    const char* name() const override { return "Echo"; }
    void accept(Ipc::CmdProcessorI&) override {}
    json::Object serializeReq() const override { return json::Object{{"text", json::Value(text)}}; }
    void deserializeReq(const json::Object& req) override { text = req["text"].asString(); }
    json::Object serializeResp() const override { return json::Object{{"text", json::Value(text)}}; }
    void deserializeResp(const json::Object& resp) override { text = resp["text"].asString(); }
    std::string text;
};

class ServerSide : public Ipc::CmdProcessorI {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override { stub.load()->onRespReady(cmd); }
    std::atomic<Ipc::SvcStub*> stub{nullptr};
};

// Counts replies; the benchmark waits for the number it sent. The waiter is woken
// once, when that number is reached, as the raw client reads all its answers before
// it goes on.
class ClientSide : public Ipc::CmdProcessorI {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI>) override { done(); }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        throw std::runtime_error("bench command failed: " + text);
    }
    void waitFor(std::uint64_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        target_ = count;
        if (!cv_.wait_for(lock, WAIT_LIMIT, [&] { return replies_ >= count; }))
            throw std::runtime_error("bench replies did not come");
    }
    std::uint64_t replies()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return replies_;
    }

private:
    void done()
    {
        bool reached = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reached = ++replies_ >= target_;
        }
        if (reached)
            cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t replies_ = 0;
    std::uint64_t target_ = 0;
};

// Built on the client's CPU: the proxy's IO thread stays there with the caller, the
// stub's workers go to the server's CPU.
struct Ours {
    explicit Ours(const bench::CpuPlacement& cpus)
    {
        auto factory = [this](std::uint8_t tag) -> std::shared_ptr<Ipc::CmdI> {
            return tag == ECHO_TAG ? std::make_shared<EchoCmd>("", server) : nullptr;
        };
        {
            const auto onServerCpu = cpus.serverSide();
            stub = std::make_unique<Ipc::SvcStub>(0, true, factory, 600);
        }
        server->stub = stub.get();
        stub->start();
        proxy = std::make_unique<Ipc::SvcProxy>("127.0.0.1", std::to_string(stub->port()), Ipc::Timeouts());
    }
    // Sends count commands with the text and waits for their replies.
    void exchange(const std::string& text, int count)
    {
        const std::uint64_t target = client->replies() + static_cast<std::uint64_t>(count);
        for (int i = 0; i < count; ++i)
            proxy->sendCmd(std::make_shared<EchoCmd>(text, client));
        client->waitFor(target);
    }

    std::shared_ptr<ServerSide> server = std::make_shared<ServerSide>();
    std::shared_ptr<ClientSide> client = std::make_shared<ClientSide>();
    std::unique_ptr<Ipc::SvcStub> stub;
    std::unique_ptr<Ipc::SvcProxy> proxy;
};

std::string toText(const json::Object& obj)
{
    std::ostringstream os;
    os << obj;
    return std::move(os).str();
}

std::string lengthBytes(std::uint64_t length)
{
    unsigned char cell[Ipc::wire::LENGTH_BYTES];
    Ipc::wire::encodeLength(length, cell);
    return std::string(reinterpret_cast<const char*>(cell), sizeof cell);
}

// The baseline: an asio echo of request frames as response frames on one thread (or,
// for information, on as many threads sharing one event loop as the stub has).
// With jsonWork it also parses each body and writes the answer object, the text work
// the echo command needs, so that only the transport differs.
class RawEchoServer {
public:
    RawEchoServer(const bench::CpuPlacement& cpus, bool jsonWork, unsigned threads = 1)
        : jsonWork_(jsonWork), acceptor_(io_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0))
    {
        acceptor_.async_accept(socket_, [this](const boost::system::error_code& ec) {
            if (ec)
                return;
            socket_.set_option(tcp::no_delay(true));
            readHead();
        });
        const auto onServerCpu = cpus.serverSide();
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] { io_.run(); });
    }
    ~RawEchoServer()
    {
        boost::asio::post(io_, [this] {
            boost::system::error_code ignored;
            acceptor_.close(ignored);
            socket_.close(ignored);
        });
        for (std::thread& thread : threads_)
            thread.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    void readHead()
    {
        boost::asio::async_read(socket_, boost::asio::buffer(head_), [this](const boost::system::error_code& ec, std::size_t) {
            if (ec)
                return;
            body_.resize(static_cast<std::size_t>(Ipc::wire::decodeLength(head_.data() + 1)));
            boost::asio::async_read(socket_, boost::asio::buffer(body_), [this](const boost::system::error_code& rec, std::size_t) {
                if (rec)
                    return;
                if (jsonWork_) {
                    const json::Object req = json::strToObject(body_.data(), body_.size());
                    body_ = toText(json::Object{{"text", req["text"]}});
                }
                out_ = lengthBytes(body_.size());
                std::array<boost::asio::const_buffer, 2> buffers{boost::asio::buffer(out_), boost::asio::buffer(body_)};
                boost::asio::async_write(socket_, buffers, [this](const boost::system::error_code& wec, std::size_t) {
                    if (!wec)
                        readHead();
                });
            });
        });
    }

    bool jsonWork_;
    boost::asio::io_context io_;
    tcp::acceptor acceptor_;
    tcp::socket socket_{io_};
    std::array<unsigned char, 9> head_{};
    std::string body_;
    std::string out_;
    std::vector<std::thread> threads_;
};

// The baseline's client: blocking writes of whole frames, blocking reads of answers.
struct Raw {
    Raw(const bench::CpuPlacement& cpus, bool jsonWork) : server(cpus, jsonWork), jsonWork(jsonWork)
    {
        socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), server.port()));
        socket.set_option(tcp::no_delay(true));
    }
    void exchange(const std::string& text, int count)
    {
        std::string frames;
        for (int i = 0; i < count; ++i) {
            const std::string body = jsonWork ? toText(json::Object{{"text", json::Value(text)}}) : sameBytes(text);
            frames += std::string(1, char(ECHO_TAG)) + lengthBytes(body.size()) + body;
        }
        boost::asio::write(socket, boost::asio::buffer(frames));
        for (int i = 0; i < count; ++i) {
            std::array<unsigned char, 8> head{};
            boost::asio::read(socket, boost::asio::buffer(head));
            answer.resize(static_cast<std::size_t>(Ipc::wire::decodeLength(head.data())));
            boost::asio::read(socket, boost::asio::buffer(answer));
            if (jsonWork)
                benchmark::DoNotOptimize(json::strToObject(answer.data(), answer.size())["text"].asString());
        }
    }

    // Without the JSON work the bodies are still the very bytes our echo command
    // writes, made once.
    const std::string& sameBytes(const std::string& text)
    {
        if (madeFor != text) {
            madeFor = text;
            made = toText(json::Object{{"text", json::Value(text)}});
        }
        return made;
    }

    RawEchoServer server;
    bool jsonWork;
    std::optional<std::string> madeFor;
    std::string made;
    boost::asio::io_context io;
    tcp::socket socket{io};
    std::string answer;
};

// For information: bare asio with the thread structure of our transport and none of its
// code. The server shares one event loop among the stub's number of workers; the caller
// writes the request itself and an IO thread reads the answer and wakes the caller.
// It shows what the hand-offs between threads cost on this machine by themselves.
struct BareSameThreads {
    explicit BareSameThreads(const bench::CpuPlacement& cpus)
        : server(cpus, false, std::max(std::thread::hardware_concurrency(), 3u))
    {
        socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), server.port()));
        socket.set_option(tcp::no_delay(true));
        ioThread = std::thread([this] { io.run(); });
    }
    ~BareSameThreads()
    {
        work.reset();
        boost::asio::post(io, [this] {
            boost::system::error_code ignored;
            socket.close(ignored);
        });
        ioThread.join();
    }
    void exchange(const std::string& frame)
    {
        boost::asio::write(socket, boost::asio::buffer(frame));
        boost::asio::post(io, [this] {
            boost::asio::async_read(socket, boost::asio::buffer(head), [this](const boost::system::error_code& ec, std::size_t) {
                if (ec)
                    return;
                answer.resize(static_cast<std::size_t>(Ipc::wire::decodeLength(head.data())));
                boost::asio::async_read(socket, boost::asio::buffer(answer), [this](const boost::system::error_code&, std::size_t) {
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        answered = true;
                    }
                    cv.notify_one();
                });
            });
        });
        std::unique_lock<std::mutex> lock(mutex);
        if (!cv.wait_for(lock, WAIT_LIMIT, [this] { return answered; }))
            throw std::runtime_error("bench answer did not come");
        answered = false;
    }

    RawEchoServer server;
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    tcp::socket socket{io};
    std::thread ioThread;
    std::array<unsigned char, 8> head{};
    std::string answer;
    std::mutex mutex;
    std::condition_variable cv;
    bool answered = false;
};

const std::string SMALL = "ping-sized";
const std::string KIB(1024, 'k');
const std::string BIG(8u << 20, 'b');

// One figure: our transport and a raw baseline exchanging the same frames, measured in
// alternating rounds so that both sides share the machine's load; the counters are
// round trips per second (medians of the rounds).
void compare(benchmark::State& state, bool jsonWork, const std::string& text, int count, int perRound, int rounds)
{
    const bench::CpuPlacement cpus;
    const auto onClientCpu = cpus.clientSide();
    Raw raw(cpus, jsonWork);
    Ours ours(cpus);
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            rounds,
            [&] {
                for (int i = 0; i < perRound; ++i)
                    ours.exchange(text, count);
            },
            [&] {
                for (int i = 0; i < perRound; ++i)
                    raw.exchange(text, count);
            });
        state.counters["ours_per_s"] = perRound / times.firstPaired();
        state.counters["raw_per_s"] = perRound / times.secondMedian;
    }
}

void BM_SmallRoundTrip(benchmark::State& state)
{
    compare(state, false, SMALL, 1, 500, 31);
}
void BM_Pipelined64x1KiB(benchmark::State& state)
{
    compare(state, false, KIB, 64, 50, 31);
}
// For information (not checked): the round trip of BareSameThreads against the raw echo.
void BM_SmallRoundTripBareSameThreads(benchmark::State& state)
{
    const bench::CpuPlacement cpus;
    const auto onClientCpu = cpus.clientSide();
    Raw raw(cpus, false);
    BareSameThreads bare(cpus);
    const std::string frame = std::string(1, char(ECHO_TAG)) + lengthBytes(raw.sameBytes(SMALL).size()) + raw.sameBytes(SMALL);
    constexpr int perRound = 500;
    for (auto _ : state) {
        const auto times = bench::alternateRounds(
            31,
            [&] {
                for (int i = 0; i < perRound; ++i)
                    bare.exchange(frame);
            },
            [&] {
                for (int i = 0; i < perRound; ++i)
                    raw.exchange(SMALL, 1);
            });
        state.counters["bare_per_s"] = perRound / times.firstPaired();
        state.counters["raw_per_s"] = perRound / times.secondMedian;
        state.counters["bare_over_raw"] = 1 / times.pairedSlowdown;
    }
}
// Against a baseline that does the same JSON text work as our echo command.
void BM_Body8MiB(benchmark::State& state)
{
    compare(state, true, BIG, 1, 2, 11);
}
// For information: the same 8 MiB as bare bytes, without the JSON text work.
void BM_RawBytes8MiB(benchmark::State& state)
{
    const bench::CpuPlacement cpus;
    const auto onClientCpu = cpus.clientSide();
    Raw raw(cpus, false);
    for (auto _ : state)
        raw.exchange(BIG, 1);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BIG.size() * 2));
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_SmallRoundTrip", BM_SmallRoundTrip)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("BM_SmallRoundTripBareSameThreads", BM_SmallRoundTripBareSameThreads)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("BM_Pipelined64x1KiB", BM_Pipelined64x1KiB)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("BM_Body8MiB", BM_Body8MiB)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("BM_RawBytes8MiB", BM_RawBytes8MiB);
    bench::addCounterRatio("ipc_small_round_trip", "BM_SmallRoundTrip/iterations:1/real_time", "ours_per_s", "raw_per_s", 0.5);
    bench::addCounterRatio("ipc_pipelined_64x1KiB", "BM_Pipelined64x1KiB/iterations:1/real_time", "ours_per_s", "raw_per_s",
                           0.5);
    bench::addCounterRatio("ipc_body_8MiB", "BM_Body8MiB/iterations:1/real_time", "ours_per_s", "raw_per_s", 0.7);
    return true;
}();

} // namespace
