#pragma once

#include "shared/foundation/ThreadPool.h"
#include "shared/ipc/Clock.h"
#include "shared/ipc/CmdI.h"
#include "shared/ipc/SvcSocket.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace Ipc {

// The server end of the command transport: listens on all addresses (dual stack, or
// IPv4 only), accepts any number of connections, turns each received tag into a
// command through the factory, hands the command to its processor on the worker pool
// and writes the responses back, per connection strictly in request order.
//
// Requests are read ahead so clients can pipeline, up to MAX_PENDING_PER_CONNECTION
// unfinished commands per connection; beyond that the connection is not read until
// one finishes (TCP back-pressure). A connection silent for more than the idle limit
// is closed when the next connection is accepted. A broken connection fails only its
// own commands (also one whose request is complete only after the connection closed);
// nothing is retried. A failing accept is logged once per run of failures; when
// descriptors or memory ran out, accepting pauses ACCEPT_RETRY_PAUSE between tries.
class SvcStub : public CmdBrokerI {
public:
    // Makes a new, unbound command (holding its processor) for a received tag, or
    // returns an empty pointer for a tag the server does not serve (the connection is
    // then closed). Called on a pool thread inside the connection's strand. For tag 1
    // servers return a PingPong without processor; the stub answers it itself.
    using CmdFactory = std::function<std::shared_ptr<CmdI>(std::uint8_t tag)>;

    static constexpr std::size_t MAX_PENDING_PER_CONNECTION = 64;
    // An accept that fails for want of descriptors or memory is tried again after this
    // pause, not at once (it would fail at once again, at full speed).
    static constexpr std::chrono::milliseconds ACCEPT_RETRY_PAUSE{100};

    // Starts max(hardware threads, 3) workers and the listener on the port (0: any free
    // port, see port()). Throws, after logging, when no listener can be opened.
    // Connections wait in the listen backlog until start().
    SvcStub(std::uint16_t port, bool ipv4Only, CmdFactory factory, std::uint32_t idleSecs,
            SecondsClock clock = systemSeconds);
    // signalStop and waitToFinish, unless the owner began the stop (it then must have
    // called waitToFinish). Never from one of the stub's own threads.
    ~SvcStub() override;

    SvcStub(const SvcStub&) = delete;
    SvcStub& operator=(const SvcStub&) = delete;

    // Begins accepting connections and so handing commands to the factory. The owner
    // calls it once it can answer them: a command may arrive, and be answered through
    // the owner's pointer to this stub, before start() returns. Later calls do nothing.
    void start();
    // Begins the stop (any thread): no new connection, every connection closed. False
    // when the stub was already stopping.
    bool signalStop();
    // Blocks until every worker has ended. Work the owner left on asio_svc() keeps it
    // waiting, so the owner stops its own timers first.
    void waitToFinish();
    // The processor reports that the command's response is filled in. Any thread,
    // exactly once per dispatched command.
    void onRespReady(const std::shared_ptr<CmdI>& cmd);
    boost::asio::io_context& asio_svc() noexcept { return pool_.ioContext; }
    // The port the listener is bound to.
    std::uint16_t port() const noexcept { return port_; }

    void onError(const std::shared_ptr<CmdI>& cmd) override;

private:
    // The unfinished commands of one connection, in request order.
    struct ConnQueue {
        std::deque<std::shared_ptr<CmdI>> pending;
        bool readPaused = false;
        bool removed = false;
    };
    using SockPtr = std::shared_ptr<SvcSocket>;

    void onOneDirectionDone(const std::shared_ptr<CmdI>& cmd) override;
    void onDone(const std::shared_ptr<CmdI>& cmd) override;
    void sendRaw(const std::shared_ptr<CmdI>& cmd, const void* data, std::size_t count, Done done) override;
    void readRaw(const std::shared_ptr<CmdI>& cmd, void* data, std::size_t count, Done done) override;

    void openListener(std::uint16_t port, bool ipv4Only);
    void asyncAccept();
    void onAccepted(const SockPtr& sock, const boost::system::error_code& ec);
    void onAcceptFailed(const boost::system::error_code& ec);
    void readNextCmd(const SockPtr& sock);
    void onTag(const SockPtr& sock, std::uint8_t tag);
    void readNextFailed(const SockPtr& sock, std::string reason, bool factoryFailed);
    void socketFailed(const SockPtr& sock, const std::string& reason, bool warning);
    void closeSocket(const SockPtr& sock);
    void removeFromSocks(const SockPtr& sock);
    void cleanExpiredSockets();
    void dispatchToProcessor(const std::shared_ptr<CmdI>& cmd);
    static SockPtr svcSock(const std::shared_ptr<CmdI>& cmd);
    bool stopping() const noexcept { return pool_.workReleased(); }

    CmdFactory factory_;
    std::uint32_t idleSecs_;
    SecondsClock clock_;
    std::int64_t lastSweep_ = 0;
    std::uint16_t port_ = 0;
    ThreadPool pool_;
    // Serialises the acceptor: accept completions, new accepts and the stop's close.
    SvcSocket::Strand acceptStrand_;
    std::unique_ptr<boost::asio::ip::tcp::acceptor> listener_;
    // On the accept strand: the pause after a failed accept, and the failures in a row.
    boost::asio::steady_timer acceptRetry_;
    std::uint64_t acceptFailures_ = 0;
    std::atomic<bool> started_{false};

    std::mutex pendingMutex_;
    std::unordered_set<const CmdI*> inProcessing_;
    std::unordered_map<const Socket*, ConnQueue> queues_;

    std::mutex connMutex_;
    std::unordered_set<SockPtr> connections_;
};

} // namespace Ipc
