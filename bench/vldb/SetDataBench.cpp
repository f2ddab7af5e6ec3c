// A 1 MiB SetData round trip (request JSON, the raw payload, the server's empty reply,
// the client's dispatch) through SvcProxy and SvcStub on loopback, against a raw TCP
// exchange of the same bytes: one side writes 1 MiB, the other reads it and answers
// one byte, on a connection made once.
#include "bench/common/BenchCheck.h"
#include "outside/libVLDB/DBCmds.h"
#include "shared/ipc/SvcProxy.h"
#include "shared/ipc/SvcStub.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kPayload = 1 << 20;
constexpr auto kReplyLimit = std::chrono::seconds(30);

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

// Wakes the benchmark thread when a reply arrived.
class Waiter : public Ipc::DB::CmdProcessorDBI {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI>) override { done(); }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string&) override
    {
        failed = true;
        done();
        return false;
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, kReplyLimit, [this] { return replies_ > 0; }))
            throw std::runtime_error("no reply");
        --replies_;
        if (failed)
            throw std::runtime_error("transfer failed");
    }
    bool failed = false;

private:
    void done()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++replies_;
        cv_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    int replies_ = 0;
};

void BM_SetDataRoundTrip(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    auto answerer = std::make_shared<Answerer>();
    Ipc::SvcStub stub(
        0, true, [answerer](std::uint8_t tag) -> std::shared_ptr<Ipc::CmdI> {
            if (tag == Ipc::DB::SetData::TAG)
                return std::make_shared<Ipc::DB::SetData>(answerer);
            return nullptr;
        },
        600);
    answerer->stub = &stub;
    auto waiter = std::make_shared<Waiter>();
    {
        Ipc::SvcProxy proxy(Ipc::HostPort("127.0.0.1", std::to_string(stub.port())), Ipc::Timeouts());
        SharedMemBuffer bytes = payload();
        bytes.setSize(size);
        for (auto _ : state) {
            proxy.sendCmd(std::make_shared<Ipc::DB::SetData>(waiter, "doc", "page", bytes));
            waiter->wait();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Blocking loopback sockets; every call is checked.
int check(int rc, const char* what)
{
    if (rc < 0)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    return rc;
}

void sendAll(int fd, const unsigned char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t sent = check(static_cast<int>(::send(fd, data, n, MSG_NOSIGNAL)), "send");
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
}

bool readAll(int fd, unsigned char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = ::recv(fd, data, n, 0);
        if (got <= 0)
            return false;
        data += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

void BM_RawTcpRoundTrip(benchmark::State& state)
{
    const int listener = check(::socket(AF_INET, SOCK_STREAM, 0), "socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), "bind");
    check(::listen(listener, 1), "listen");
    socklen_t len = sizeof addr;
    check(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), "getsockname");

    std::thread server([listener] {
        const int conn = ::accept(listener, nullptr, nullptr);
        if (conn < 0)
            return;
        const int one = 1;
        ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<unsigned char> in(kPayload);
        unsigned char ack = 1;
        while (readAll(conn, in.data(), in.size()) && ::send(conn, &ack, 1, MSG_NOSIGNAL) == 1) {
        }
        ::close(conn);
    });
    const int client = check(::socket(AF_INET, SOCK_STREAM, 0), "socket");
    check(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), "connect");
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const SharedMemBuffer bytes = payload();
    for (auto _ : state) {
        sendAll(client, bytes.data(), bytes.size());
        unsigned char ack = 0;
        if (!readAll(client, &ack, 1))
            state.SkipWithError("server went away");
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    server.join();
    ::close(listener);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_SetDataRoundTrip", BM_SetDataRoundTrip)->Arg(kPayload)->Arg(0);
    benchmark::RegisterBenchmark("BM_RawTcpRoundTrip", BM_RawTcpRoundTrip);
    bench::addRatio("setdata_1mib_round_trip", "BM_SetDataRoundTrip/1048576", "BM_RawTcpRoundTrip", 0.6);
    return true;
}();

} // namespace
