#pragma once

#include "shared/foundation/ThreadPool.h"
#include "shared/ipc/Clock.h"
#include "shared/ipc/CmdI.h"
#include "shared/ipc/HostPort.h"
#include "shared/ipc/Socket.h"
#include "shared/ipc/Timeouts.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ipc {

// The client end of one persistent command connection to one server.
//
// One IO thread runs everything: it connects on demand, writes requests back to back
// (pipelining), reads replies oldest first, puts a ping in front of the next request
// when nothing was heard for more than PING_AFTER_SECS seconds (and writes the
// requests behind the ping only after its reply), and applies the per-transfer
// deadlines of Timeouts. Each command's processor hears of its reply (dispatch) or
// failure (errorInTransit) on the IO thread; processors must return quickly, since the
// next reply is read only afterwards, and must not destroy the proxy.
//
// One short cut: when the connection is open and idle (nothing queued or being written,
// no ping due), sendCmd writes the request on the caller's thread and leaves only the
// rest to the IO thread, which saves the request a trip through another thread. What
// the socket does not take at once, the IO thread writes.
//
// Threads of a command's hooks: a request written on the caller's thread is serialised
// there (the command's sendReq and serializeReq, up to its first write); everything
// after the first write (sendReqDone and further writes of the request, readResp and
// readRespDone, the processor's dispatch and errorInTransit) runs on the IO thread,
// whichever way the request went out. Hooks may therefore rely on that one thread.
//
// Failures: the command whose transfer failed gets the real error; the others waiting
// for replies on that connection get "IPC connection was reset" (or the timeout or
// stopping text); commands not yet written go out on a new connection opened at once.
// No command is written twice.
class SvcProxy : public CmdBrokerI {
public:
    using HostPort = Ipc::HostPort;
    using ConnectCmdFunc = std::function<std::shared_ptr<CmdI>()>;
    static const std::string& LOCALHOST;

    // A request is preceded by a ping when more than this many seconds passed since
    // the last reply or since the connection was made.
    static constexpr std::int64_t PING_AFTER_SECS = 59;

    // Starts the IO thread; connects only when the first command is sent. The connect
    // command factory (may be empty) makes the first request of every new connection.
    SvcProxy(HostPort endpoint, const Timeouts& timeouts, ConnectCmdFunc connectCmd = {});
    SvcProxy(const std::string& host, const std::string& port, const Timeouts& timeouts);
    // Stops: fails what is still queued or awaited with "IPC client is stopping",
    // closes the connection and joins the IO thread. Not from the IO thread.
    ~SvcProxy() override;

    SvcProxy(const SvcProxy&) = delete;
    SvcProxy& operator=(const SvcProxy&) = delete;

    // A new proxy to the same server with the same timeouts and connect command.
    std::unique_ptr<SvcProxy> newProxy() const;

    // Queues the command (any thread); returns at once.
    void sendCmd(std::shared_ptr<CmdI> cmd);
    // Runs the call on the IO thread (any thread; returns at once), holding the processor
    // until it has run, so that work which then continues there in replies (page requests
    // and their renders) starts on the thread it continues on. A std::exception from the
    // call goes to the processor's errorInTransit with no command and its text; anything
    // else is logged and runs the handler, or is thrown again on the IO thread without one.
    void postToPrxtThread(std::shared_ptr<CmdProcessorI> processor, std::function<void()> call,
                          std::function<void()> onUnknownError = {});
    // Replaces the connect-command factory; before the first command only.
    void setConnectCmdFunc(ConnectCmdFunc connectCmd);
    // Replaces the seconds clock of the ping rule; before the first command only.
    void setSecondsClock(SecondsClock clock);

    // A host-name lookup in place of the system's (tests): answers once, from any thread,
    // with the endpoints or an error. Until it has answered, the IO thread and so the
    // destructor's join wait for it, as they wait for the system's lookup, which nothing
    // cuts short either.
    using ResolveAnswer =
        std::function<void(const boost::system::error_code& ec, std::vector<boost::asio::ip::tcp::endpoint> endpoints)>;
    using Resolver = std::function<void(const HostPort& endpoint, ResolveAnswer answer)>;
    // Before the first command only; empty: the system's lookup.
    void setResolver(Resolver resolver);

    // Begins stopping: no new connection is made from now on. Graceful: the open
    // connection keeps serving what is queued. Forceful: closes it, failing every
    // awaited and queued command. A second call does nothing.
    void disconnect(bool forceful);
    // Closes the connection (any thread); queued commands go out on a new one.
    void resetConnection();

    bool stopping() const noexcept { return stopping_.load(std::memory_order_acquire); }
    const Timeouts& timeouts() const noexcept { return timeouts_; }
    const HostPort& hostPort() const noexcept { return endpoint_; }
    // True when the last established connection goes to a loopback address.
    bool isLocalSvc() const noexcept { return local_.load(std::memory_order_relaxed); }
    boost::thread::id threadId() const { return pool_.firstThreadId(); }
    boost::asio::io_context& asio_svc() noexcept { return pool_.ioContext; }

    void onError(const std::shared_ptr<CmdI>& cmd) override;

private:
    void onOneDirectionDone(const std::shared_ptr<CmdI>& cmd) override;
    void onDone(const std::shared_ptr<CmdI>& cmd) override;
    void sendRaw(const std::shared_ptr<CmdI>& cmd, const void* data, std::size_t count, Done done) override;
    void readRaw(const std::shared_ptr<CmdI>& cmd, void* data, std::size_t count, Done done) override;
    bool deferTransferError(const std::shared_ptr<CmdI>& cmd, const std::string& reason) override;

    // The caller's short cut (see the class comment). trySendDirect claims the idle
    // connection and writes; everything that follows goes to the IO thread. When it
    // declines, it counts the post that the caller makes instead (see donePosting).
    bool trySendDirect(const std::shared_ptr<CmdI>& cmd);
    bool sendingDirectly() const noexcept;
    void sendRawDirect(const std::shared_ptr<CmdI>& cmd, const char* data, std::size_t count, Done done);
    // On the IO thread: the directly sent command is back in the IO thread's hands.
    void releaseDirect();
    // Posts releaseDirect for a direct send that handed nothing over.
    void giveBackDirect();
    // On the IO thread: lets callers write directly when the connection is idle.
    void publishIdle();
    void closeIdle();
    // On the IO thread: a post counted in pendingPosts_ is being run.
    void donePosting();
    // On the IO thread: a directly sent command whose connection closed meanwhile fails
    // without touching the current connection.
    void failStale(const std::shared_ptr<CmdI>& cmd, const std::string& reason);

    // A transfer that did not complete on the caller's stack ended: done, or the
    // command's failure (also when the connection was reset meanwhile).
    void finishTransfer(const std::shared_ptr<CmdI>& cmd, const boost::system::error_code& ec, const Done& done);
    Socket& sock() noexcept { return *socket_; }
    void resolve();
    void resolveWith(const Resolver& resolver);
    void connect(const boost::system::error_code& ec, const std::vector<boost::asio::ip::tcp::endpoint>& endpoints);
    void onConnected(const boost::system::error_code& ec, const boost::asio::ip::tcp::endpoint& endpoint);
    void onConnectFail(const boost::system::error_code& ec);
    void closeSocketHandle();
    void closeSocket();
    // Whether the socket is open; otherwise starts connecting or fails the front.
    bool chekConnectionIsAlive();
    void chkSendNext();
    void sendNextCmd();
    // A deadline timer with the due time kept beside it: arming only moves the due time
    // when the pending wait ends earlier anyway, so most transfers cost no timer call;
    // a wait that ends before the due time waits again.
    struct Deadline {
        explicit Deadline(boost::asio::io_context& io) : timer(io) {}
        boost::asio::steady_timer timer;
        boost::asio::steady_timer::time_point due = boost::asio::steady_timer::time_point::max();
        bool waiting = false;
    };
    void arm(Deadline& deadline, std::uint32_t seconds);
    void disarm(Deadline& deadline);
    void startWait(Deadline& deadline);
    void checkTimeout(Deadline& deadline, const boost::system::error_code& ec);
    std::string errMsg(const boost::system::error_code& ec) const;
    std::uint64_t n() const noexcept { return socket_->connNumber(); }

    ThreadPool pool_{1};
    HostPort endpoint_;
    Timeouts timeouts_;
    boost::asio::ip::tcp::resolver resolver_;
    Resolver lookup_;
    // IO thread: counts the lookups begun and cancelled; an answer to an older one is
    // an aborted lookup.
    std::uint64_t lookups_ = 0;
    std::shared_ptr<Socket> socket_;
    Deadline sendDeadline_;
    Deadline readDeadline_;
    std::deque<std::shared_ptr<CmdI>> sendQueue_;
    std::deque<std::shared_ptr<CmdI>> awaiting_;
    std::int64_t lastReply_ = 0;
    std::atomic<bool> local_{false};
    ConnectCmdFunc connectCmd_;
    SecondsClock clock_ = systemSeconds;
    bool closed_ = false;
    bool timedOut_ = false;
    // A command that wants its reply before the next request (the ping) is awaited.
    bool holding_ = false;
    std::atomic<bool> stopping_{false};
    // IO thread: a failing command leaves the connection open (it belonged to an older one).
    bool keepConnection_ = false;

    // Shared with callers sending directly. The IO thread changes the socket handle
    // only under it, and a caller writes only under it.
    std::mutex directMutex_;
    // The connection is open and idle: a caller may claim it.
    bool directIdle_ = false;
    // A caller claimed it; the IO thread writes nothing until the command is handed back.
    bool directBusy_ = false;
    // Counts connections, so a late write never goes to the next one.
    std::uint64_t connGen_ = 0;
    // The last second in which a request needs no ping in front of it.
    std::int64_t pingAfter_ = 0;
    // Sends and resets posted to the IO thread and not yet run; a direct send would
    // overtake them.
    std::uint64_t pendingPosts_ = 0;
};

} // namespace Ipc
