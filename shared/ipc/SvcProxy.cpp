#include "shared/ipc/SvcProxy.h"

#include "shared/inet/ThreadInet.h"

#include "shared/ipc/IpcLog.h"
#include "shared/ipc/PingPong.h"
#include "shared/ipc/ReadAhead.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace Ipc {

using boost::asio::ip::tcp;
using boost::system::error_code;

const std::string& SvcProxy::LOCALHOST = HostPort::LOCALHOST;

namespace {

// The direct send running on this thread, if any (see SvcProxy::trySendDirect).
struct DirectSend {
    const SvcProxy* proxy = nullptr;
    std::uint64_t gen = 0;
    // Some of the command's bytes went out.
    bool wrote = false;
    // The command went back to the IO thread.
    bool handedOver = false;
};
thread_local DirectSend t_direct;

} // namespace

SvcProxy::SvcProxy(HostPort endpoint, const Timeouts& timeouts, ConnectCmdFunc connectCmd)
    : endpoint_(std::move(endpoint)),
      timeouts_(timeouts),
      resolver_(pool_.ioContext),
      socket_(std::make_shared<Socket>(pool_.ioContext)),
      sendDeadline_(pool_.ioContext),
      readDeadline_(pool_.ioContext),
      connectCmd_(std::move(connectCmd))
{
}

SvcProxy::SvcProxy(const std::string& host, const std::string& port, const Timeouts& timeouts)
    : SvcProxy(HostPort(host, port), timeouts)
{
}

SvcProxy::~SvcProxy()
{
    try {
        disconnect(false);
        // Closing before the join bounds it: a server that never answers would
        // otherwise keep the IO thread waiting for ever.
        boost::asio::post(pool_.ioContext, [this] {
            // Also a connection still being set up (closed_ is then already set).
            if (sock().socket.is_open())
                closeSocketHandle();
            closeSocket();
            resolver_.cancel();
            ++lookups_;
            sendDeadline_.timer.cancel();
            readDeadline_.timer.cancel();
            // The IO thread may have made internet requests from a processor; its
            // transfer handle belongs to this thread and goes with it.
            Inet::threadShutdown();
        });
        pool_.releaseWork();
        pool_.joinAll();
    } catch (const std::exception& e) {
        detail::logLine(LogPriority::Critical, "IpcProxy failed to stop. ", e.what());
        std::abort();
    }
}

std::unique_ptr<SvcProxy> SvcProxy::newProxy() const
{
    auto proxy = std::make_unique<SvcProxy>(endpoint_, timeouts_, connectCmd_);
    proxy->setResolver(lookup_);
    return proxy;
}

void SvcProxy::setConnectCmdFunc(ConnectCmdFunc connectCmd) { connectCmd_ = std::move(connectCmd); }

void SvcProxy::setSecondsClock(SecondsClock clock) { clock_ = std::move(clock); }

void SvcProxy::setResolver(Resolver resolver) { lookup_ = std::move(resolver); }

void SvcProxy::postToPrxtThread(std::shared_ptr<CmdProcessorI> processor, std::function<void()> call,
                                std::function<void()> onUnknownError)
{
    if (!processor)
        throw std::invalid_argument("postToPrxtThread needs a processor");
    boost::asio::post(pool_.ioContext, [processor = std::move(processor), call = std::move(call),
                                        onUnknownError = std::move(onUnknownError)]() {
        try {
            call();
        } catch (const std::exception& e) {
            processor->errorInTransit(nullptr, e.what());
        } catch (...) {
            detail::logLine(LogPriority::Error, "SvcProxy postToPrxtThread unknown exception");
            if (!onUnknownError)
                throw;
            onUnknownError();
        }
    });
}

void SvcProxy::sendCmd(std::shared_ptr<CmdI> cmd)
{
    if (trySendDirect(cmd))
        return;
    detail::trace("IpcProxy C:", n(), " queuing ", cmd->name(), " request");
    boost::asio::post(pool_.ioContext, [this, cmd = std::move(cmd)]() mutable {
        donePosting();
        const bool wasEmpty = sendQueue_.empty();
        sendQueue_.push_back(std::move(cmd));
        if (wasEmpty && !holding_)
            sendNextCmd();
    });
}

bool SvcProxy::sendingDirectly() const noexcept { return t_direct.proxy == this; }

bool SvcProxy::trySendDirect(const std::shared_ptr<CmdI>& cmd)
{
    if (t_direct.proxy) {
        std::lock_guard<std::mutex> lock(directMutex_);
        ++pendingPosts_;
        return false;
    }
    std::uint64_t gen = 0;
    {
        std::lock_guard<std::mutex> lock(directMutex_);
        // What this or another thread handed to the IO thread before goes first.
        if (!directIdle_ || pendingPosts_ > 0 || stopping() || clock_() > pingAfter_) {
            ++pendingPosts_;
            return false;
        }
        directIdle_ = false;
        directBusy_ = true;
        gen = connGen_;
    }
    detail::trace("IpcProxy C:", n(), " sending ", cmd->name(), " request directly");
    cmd->init4Transfer(socket_, *this);
    t_direct = DirectSend{this, gen, false, false};
    bool handedOver = false;
    try {
        cmd->sendReq();
        handedOver = t_direct.handedOver;
    } catch (...) {
        handedOver = t_direct.handedOver;
        t_direct = DirectSend();
        if (!handedOver)
            giveBackDirect();
        throw;
    }
    t_direct = DirectSend();
    // A command that neither finished its request nor failed must not hold the
    // connection for ever.
    if (!handedOver)
        giveBackDirect();
    return true;
}

void SvcProxy::giveBackDirect()
{
    boost::asio::post(pool_.ioContext, [this] {
        releaseDirect();
        if (!holding_)
            chkSendNext();
    });
}

void SvcProxy::sendRawDirect(const std::shared_ptr<CmdI>& cmd, const char* data, std::size_t count, Done done)
{
    const std::uint64_t gen = t_direct.gen;
    const char* rest = data;
    std::size_t left = count;
    bool complete = false;
    // The caller writes what the socket takes at once and never waits; the IO thread
    // writes the rest as the socket drains.
    {
        std::lock_guard<std::mutex> lock(directMutex_);
        if (gen == connGen_ && sock().socket.is_open())
            complete = detail::putAvailable(sock(), rest, left);
    }
    t_direct.wrote = t_direct.wrote || rest != data;
    if (complete) {
        // Only the bytes leave on the caller's thread: what the command does next (its
        // sendReqDone hook, a payload, the wait for the reply) runs on the IO thread,
        // as for a request the IO thread wrote itself.
        t_direct.handedOver = true;
        boost::asio::post(pool_.ioContext, [this, cmd, gen, done = std::move(done)] {
            releaseDirect();
            if (gen != connGen_) {
                failStale(cmd, errMsg(error_code()));
                return;
            }
            sendQueue_.push_front(cmd);
            done();
        });
        return;
    }
    const bool started = t_direct.wrote;
    t_direct.handedOver = true;
    boost::asio::post(pool_.ioContext, [this, cmd, rest, left, gen, started, done = std::move(done)]() mutable {
        releaseDirect();
        if (gen == connGen_ && sock().socket.is_open()) {
            // The IO thread writes the rest; the command heads the queue meanwhile, as
            // one the IO thread sent itself.
            sendQueue_.push_front(cmd);
            arm(sendDeadline_, timeouts_[cmd->reqTimeoutId()]);
            boost::asio::async_write(sock().socket, boost::asio::buffer(rest, left), detail::TransferAll(),
                                     [this, cmd, done = std::move(done)](const error_code& ec, std::size_t) {
                                         finishTransfer(cmd, ec, done);
                                     });
        } else if (!started) {
            // Nothing of it went out: it waits with the queue for the next connection.
            cmd->uninitTransfer();
            const bool wasEmpty = sendQueue_.empty();
            sendQueue_.push_back(cmd);
            if (wasEmpty && !holding_)
                sendNextCmd();
        } else {
            failStale(cmd, errMsg(error_code()));
        }
    });
}

void SvcProxy::failStale(const std::shared_ptr<CmdI>& cmd, const std::string& reason)
{
    // Its connection is gone already; the current one has nothing to do with it.
    keepConnection_ = true;
    cmd->onTransferError(reason);
    keepConnection_ = false;
    if (!holding_)
        chkSendNext();
}

bool SvcProxy::deferTransferError(const std::shared_ptr<CmdI>& cmd, const std::string& reason)
{
    if (!sendingDirectly())
        return false;
    // Processors hear of failures on the IO thread only.
    const std::uint64_t gen = t_direct.gen;
    t_direct.handedOver = true;
    boost::asio::post(pool_.ioContext, [this, cmd, reason, gen] {
        releaseDirect();
        if (gen == connGen_)
            cmd->onTransferError(reason);
        else
            failStale(cmd, reason);
    });
    return true;
}

void SvcProxy::releaseDirect()
{
    std::lock_guard<std::mutex> lock(directMutex_);
    directBusy_ = false;
}

void SvcProxy::publishIdle()
{
    std::lock_guard<std::mutex> lock(directMutex_);
    directIdle_ = !directBusy_ && !holding_ && !closed_ && sock().socket.is_open();
    pingAfter_ = lastReply_ + PING_AFTER_SECS;
}

void SvcProxy::closeIdle()
{
    std::lock_guard<std::mutex> lock(directMutex_);
    directIdle_ = false;
}

void SvcProxy::disconnect(bool forceful)
{
    if (stopping_.exchange(true, std::memory_order_acq_rel))
        return;
    detail::trace("IpcProxy closing C:", n(), forceful ? " forcefully" : " gracefully");
    if (forceful)
        boost::asio::post(pool_.ioContext, [this] { closeSocket(); });
}

void SvcProxy::resetConnection()
{
    {
        // A command sent after this call goes out on the new connection.
        std::lock_guard<std::mutex> lock(directMutex_);
        ++pendingPosts_;
    }
    boost::asio::post(pool_.ioContext, [this] {
        donePosting();
        closeSocket();
    });
}

void SvcProxy::donePosting()
{
    std::lock_guard<std::mutex> lock(directMutex_);
    --pendingPosts_;
}

void SvcProxy::chkSendNext()
{
    if (!sendQueue_.empty()) {
        sendNextCmd();
    } else {
        disarm(sendDeadline_);
        publishIdle();
    }
}

bool SvcProxy::chekConnectionIsAlive()
{
    if (sock().socket.is_open())
        return true;
    if (stopping())
        onConnectFail(error_code());
    else if (!awaiting_.empty())
        closeSocket();
    else
        resolve();
    return false;
}

void SvcProxy::sendNextCmd()
{
    {
        std::lock_guard<std::mutex> lock(directMutex_);
        // A caller is writing; its command comes back here and sends the queue on.
        if (directBusy_)
            return;
        directIdle_ = false;
    }
    if (!chekConnectionIsAlive())
        return;
    if (clock_() - lastReply_ > PING_AFTER_SECS)
        sendQueue_.push_front(std::make_shared<PingPong>());
    std::shared_ptr<CmdI> cmd = sendQueue_.front();
    cmd->init4Transfer(socket_, *this);
    detail::trace("IpcProxy C:", n(), " sending ", cmd->name(), " request");
    cmd->sendReq();
}

void SvcProxy::resolve()
{
    timedOut_ = false;
    detail::trace("IpcProxy connecting to ", endpoint_.host, ":", endpoint_.port);
    arm(sendDeadline_, timeouts_[Timeouts::Connect]);
    if (lookup_) {
        resolveWith(lookup_);
        return;
    }
    resolver_.async_resolve(endpoint_.host, endpoint_.port, tcp::resolver::canonical_name,
                            [this](const error_code& ec, const tcp::resolver::results_type& results) {
                                connect(ec, std::vector<tcp::endpoint>(results.begin(), results.end()));
                            });
}

void SvcProxy::resolveWith(const Resolver& resolver)
{
    // The pending answer keeps the event loop running, as a pending system lookup does;
    // whichever copy of the answer runs first answers, and a dropped answer lets go.
    struct Pending {
        explicit Pending(boost::asio::io_context& io) : work(io.get_executor()) {}
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
        std::atomic<bool> answered{false};
    };
    auto pending = std::make_shared<Pending>(pool_.ioContext);
    const std::uint64_t lookup = ++lookups_;
    resolver(endpoint_, [this, pending, lookup](const error_code& ec, std::vector<tcp::endpoint> endpoints) {
        if (pending->answered.exchange(true))
            return;
        boost::asio::post(pool_.ioContext, [this, lookup, ec, endpoints = std::move(endpoints)] {
            connect(lookup == lookups_ ? ec : error_code(boost::asio::error::operation_aborted), endpoints);
        });
        pending->work.reset();
    });
}

void SvcProxy::connect(const error_code& ec, const std::vector<tcp::endpoint>& endpoints)
{
    if (ec) {
        onConnectFail(ec);
        return;
    }
    arm(sendDeadline_, timeouts_[Timeouts::Connect]);
    boost::asio::async_connect(sock().socket, endpoints,
                               [this](const error_code& cec, const tcp::endpoint& endpoint) { onConnected(cec, endpoint); });
}

void SvcProxy::onConnected(const error_code& ec, const tcp::endpoint& endpoint)
{
    if (ec) {
        onConnectFail(ec);
        return;
    }
    sock().noteOpened();
    // A request leaves in one write, but a reply written while the previous one is
    // still unacknowledged must not wait for the peer's delayed acknowledgement.
    error_code ignored;
    sock().socket.set_option(tcp::no_delay(true), ignored);
    // Transfers that the socket can take at once complete without waiting for the
    // event loop (see ReadAhead.h); a socket left blocking simply always waits.
    sock().socket.non_blocking(true, ignored);
    detail::trace("IpcProxy C:", n(), " connected to ", endpoint_.host, ":", endpoint_.port, "<",
                  endpoint.address().to_string(), ">");
    error_code peerError;
    const tcp::endpoint peer = sock().socket.remote_endpoint(peerError);
    if (peerError) {
        // A connection whose peer cannot even be named is no connection.
        closeSocketHandle();
        onConnectFail(peerError);
        return;
    }
    const auto address = peer.address();
    local_ = (address.is_v4() && (address.to_v4().to_uint() & 0xFF000000u) == 0x7F000000u)
        || (address.is_v6() && address == boost::asio::ip::address_v6::loopback());
    lastReply_ = clock_();
    closed_ = false;
    if (connectCmd_)
        sendQueue_.push_front(connectCmd_());
    chkSendNext();
}

void SvcProxy::onConnectFail(const error_code& ec)
{
    closed_ = false;
    const std::string reason = errMsg(ec);
    detail::logLine(LogPriority::Warning, "IpcProxy failed to connect to ", endpoint_.host, ":", endpoint_.port, ". ",
                    reason);
    if (sendQueue_.empty())
        return;
    std::shared_ptr<CmdI> front = sendQueue_.front();
    if (!front->canTransmit())
        front->init4Transfer(socket_, *this);
    front->onTransferError(reason);
    // A command whose onTransferError does not reach onError must not block the queue.
    if (!sendQueue_.empty() && sendQueue_.front() == front) {
        sendQueue_.pop_front();
        front->uninitTransfer();
        closeSocket();
    }
}

void SvcProxy::onOneDirectionDone(const std::shared_ptr<CmdI>& cmd)
{
    if (sendingDirectly()) {
        const std::uint64_t gen = t_direct.gen;
        t_direct.handedOver = true;
        boost::asio::post(pool_.ioContext, [this, cmd, gen] {
            releaseDirect();
            if (gen == connGen_)
                onOneDirectionDone(cmd);
            else
                failStale(cmd, errMsg(error_code()));
        });
        return;
    }
    detail::trace("IpcProxy C:", n(), " sent ", cmd->name(), " request");
    if (!sendQueue_.empty() && sendQueue_.front() == cmd)
        sendQueue_.pop_front();
    const bool wasEmpty = awaiting_.empty();
    awaiting_.push_back(cmd);
    // Held before the read starts: a reply already there is taken at once, and its
    // onDone releases the hold.
    const bool hold = cmd->sendNextReqAfterDone();
    if (hold) {
        disarm(sendDeadline_);
        holding_ = true;
        closeIdle();
    }
    if (wasEmpty) {
        detail::trace("IpcProxy C:", n(), " reading response of ", cmd->name(), " request");
        cmd->readResp();
    }
    // A reply taken at once may have failed and closed the connection; its failure
    // already sent the queue on its way to a new one.
    if (!hold && sock().socket.is_open())
        chkSendNext();
}

void SvcProxy::onDone(const std::shared_ptr<CmdI>& cmd)
{
    lastReply_ = clock_();
    {
        std::lock_guard<std::mutex> lock(directMutex_);
        pingAfter_ = lastReply_ + PING_AFTER_SECS;
    }
    detail::trace("IpcProxy C:", n(), " ", cmd->name(), " svc request replied for ", lastReply_ - cmd->tStart(), "s");
    if (!awaiting_.empty() && awaiting_.front() == cmd)
        awaiting_.pop_front();
    if (cmd->sendNextReqAfterDone()) {
        holding_ = false;
        chkSendNext();
    }
    if (cmd->hasProcessor()) {
        // A faulty processor must not stall the replies behind this one.
        try {
            cmd->processor()->dispatch(cmd);
        } catch (const std::exception& e) {
            detail::logLine(LogPriority::Error, "IpcProxy processor failed on ", cmd->name(), " reply. ", e.what());
        } catch (...) {
            detail::logLine(LogPriority::Error, "IpcProxy processor failed on ", cmd->name(), " reply. unknown exception");
        }
    }
    cmd->uninitTransfer();
    if (awaiting_.empty()) {
        disarm(readDeadline_);
    } else {
        const std::shared_ptr<CmdI> next = awaiting_.front();
        detail::trace("IpcProxy C:", n(), " reading response of ", next->name(), " request");
        // readRaw bounds how deep a pipeline of replies already received nests.
        next->readResp();
    }
}

void SvcProxy::onError(const std::shared_ptr<CmdI>& cmd)
{
    cmd->uninitTransfer();
    if (!sendQueue_.empty() && sendQueue_.front() == cmd)
        sendQueue_.pop_front();
    else if (!awaiting_.empty() && awaiting_.front() == cmd)
        awaiting_.pop_front();
    if (!keepConnection_)
        closeSocket();
}

void SvcProxy::sendRaw(const std::shared_ptr<CmdI>& cmd, const void* data, std::size_t count, Done done)
{
    if (sendingDirectly()) {
        sendRawDirect(cmd, static_cast<const char*>(data), count, std::move(done));
        return;
    }
    const char* rest = static_cast<const char*>(data);
    if (detail::InlineBudget::available() && detail::putAvailable(sock(), rest, count)) {
        detail::InlineBudget::Scope scope;
        done();
        return;
    }
    arm(sendDeadline_, timeouts_[cmd->reqTimeoutId()]);
    boost::asio::async_write(sock().socket, boost::asio::buffer(rest, count), detail::TransferAll(),
                             [this, cmd, done = std::move(done)](const error_code& ec, std::size_t) {
                                 finishTransfer(cmd, ec, done);
                             });
}

void SvcProxy::readRaw(const std::shared_ptr<CmdI>& cmd, void* data, std::size_t count, Done done)
{
    char* dest = static_cast<char*>(data);
    const bool inlineAllowed = detail::InlineBudget::available();
    if (detail::takeBuffered(sock(), dest, count) || (inlineAllowed && detail::takeAvailable(sock(), dest, count))) {
        if (inlineAllowed) {
            detail::InlineBudget::Scope scope;
            done();
        } else {
            // Deep in a pipeline of replies already received: unwind first.
            boost::asio::post(pool_.ioContext,
                              [this, cmd, done = std::move(done)] { finishTransfer(cmd, error_code(), done); });
        }
        return;
    }
    arm(readDeadline_, timeouts_[cmd->reqTimeoutId()]);
    detail::readRemaining(sock(), dest, count, pool_.ioContext.get_executor(),
                          [this, cmd, done = std::move(done)](const error_code& ec) { finishTransfer(cmd, ec, done); });
}

void SvcProxy::finishTransfer(const std::shared_ptr<CmdI>& cmd, const error_code& ec, const Done& done)
{
    if (ec)
        cmd->onTransferError(errMsg(ec));
    else if (cmd->canTransmit())
        done();
    else
        cmd->onTransferError(errMsg(error_code()));
}

void SvcProxy::arm(Deadline& deadline, std::uint32_t seconds)
{
    deadline.due = boost::asio::steady_timer::clock_type::now() + std::chrono::seconds(seconds);
    if (!deadline.waiting || deadline.timer.expiry() > deadline.due) {
        deadline.timer.expires_at(deadline.due);
        startWait(deadline);
    }
}

void SvcProxy::disarm(Deadline& deadline)
{
    // The pending wait, if any, finds nothing due and ends.
    deadline.due = boost::asio::steady_timer::time_point::max();
}

void SvcProxy::startWait(Deadline& deadline)
{
    deadline.waiting = true;
    deadline.timer.async_wait([this, &deadline](const error_code& ec) { checkTimeout(deadline, ec); });
}

void SvcProxy::checkTimeout(Deadline& deadline, const error_code& ec)
{
    if (ec)
        return;  // replaced by a wait for an earlier due time, or cancelled at the end
    deadline.waiting = false;
    if (deadline.due == boost::asio::steady_timer::time_point::max())
        return;
    const auto now = boost::asio::steady_timer::clock_type::now();
    if (now >= deadline.due) {
        deadline.due = boost::asio::steady_timer::time_point::max();
        detail::logLine(LogPriority::Warning, "IpcProxy C:", n(), " timeout detected.Closing it forcefully.");
        timedOut_ = true;
        closeSocketHandle();
    } else {
        detail::trace("IpcProxy C:", n(), " timeout triggered, but it has not expired yet. Remaining ",
                      std::chrono::duration_cast<std::chrono::microseconds>(deadline.due - now).count() / 1000,
                      "msecs");
        deadline.timer.expires_at(deadline.due);
        startWait(deadline);
    }
}

void SvcProxy::closeSocketHandle()
{
    detail::trace("IpcProxy C:", n(), " closing");
    error_code ec;
    {
        // Not while a caller writes; and what a caller claimed of this connection
        // stays unwritten.
        std::lock_guard<std::mutex> lock(directMutex_);
        sock().socket.shutdown(tcp::socket::shutdown_both, ec);
        sock().socket.close(ec);
        sock().noteClosed();
        directIdle_ = false;
        ++connGen_;
    }
    // What the old connection sent ahead must not be read as the new one's.
    sock().readAhead.begin = sock().readAhead.end = 0;
    if (ec)
        detail::logLine(LogPriority::Warning, "IpcProxy error while closing socket connection: ", ec.message());
}

void SvcProxy::closeSocket()
{
    if (closed_)
        return;
    closed_ = true;
    holding_ = false;
    if (sock().socket.is_open())
        closeSocketHandle();
    // The reads of this connection are over; a late expiry must not hit the next one.
    disarm(readDeadline_);
    while (!awaiting_.empty()) {
        const std::shared_ptr<CmdI> cmd = awaiting_.front();
        if (cmd->canTransmit())
            cmd->onTransferError(errMsg(error_code()));
        if (!awaiting_.empty() && awaiting_.front() == cmd)
            awaiting_.pop_front();
    }
    chkSendNext();
}

std::string SvcProxy::errMsg(const error_code& ec) const
{
    std::string text;
    if (ec)
        text = "IPC error " + ec.message();
    if (timedOut_) {
        if (!text.empty())
            text += ". Also ";
        text += "IPC operation timed out";
    }
    if (stopping()) {
        if (!text.empty())
            text += ". Also ";
        text += "IPC client is stopping";
    }
    if (text.empty())
        text = "IPC connection was reset";
    return text;
}

} // namespace Ipc
