/*
 * Accepts TCP connections and serves pipelined requests on them: a one-byte tag picks the command
 * from the factory, and the command then reads its request, is processed and sends its response.
 * Accepting runs on acceptStrand_ and socket transfers on each connection's own strand, while
 * processors may answer from other threads. Requests may be answered in any order, but a response
 * goes out only when its command is at the front of the connection's queue. pendingMutex_ guards
 * these queues and the set of commands in processing, connMutex_ the set of open connections.
 * Stopping takes signalStop first, then waitToFinish.
 */
#include "shared/ipc/SvcStub.h"

#include "shared/ipc/IpcLog.h"
#include "shared/ipc/ReadAhead.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>

namespace Ipc {

using boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

std::uint64_t workerCount()
{
    // hardware_concurrency gives 0 when the count is unknown, so the floor also covers that: 0 or
    // 2 gives 3 threads, 8 gives 8.
    const unsigned hw = boost::thread::hardware_concurrency();
    return hw > 3 ? hw : 3;
}

} // namespace

// Opens the listener at once, so a port that cannot be bound makes the construction throw. No
// connection is taken before start.
SvcStub::SvcStub(std::uint16_t port, bool ipv4Only, CmdFactory factory, std::uint32_t idleSecs, SecondsClock clock)
    : factory_(std::move(factory)),
      idleSecs_(idleSecs),
      clock_(std::move(clock)),
      pool_(workerCount()),
      acceptStrand_(boost::asio::make_strand(pool_.ioContext)),
      acceptRetry_(pool_.ioContext)
{
    try {
        openListener(port, ipv4Only);
    } catch (const std::exception& e) {
        detail::logLine(LogPriority::Error, "IpcStub failed to setup listener: ", e.what());
        throw;
    }
}

void SvcStub::start()
{
    // The exchange lets only the first call through; a second accept loop would otherwise run on
    // the same listener.
    if (!started_.exchange(true))
        boost::asio::post(acceptStrand_, [this] { asyncAccept(); });
}

SvcStub::~SvcStub()
{
    if (signalStop())
        waitToFinish();
}

void SvcStub::openListener(std::uint16_t port, bool ipv4Only)
{
    // Each attempt works on its own acceptor and hands it over only after listen succeeded, so a
    // failed IPv6 attempt leaves listener_ empty for the IPv4 one.
    const auto open = [this, port](const tcp& protocol) {
        auto acceptor = std::make_unique<tcp::acceptor>(pool_.ioContext);
        acceptor->open(protocol);
        if (protocol == tcp::v6())
            acceptor->set_option(boost::asio::ip::v6_only(false));
        // Options must be set before bind. On POSIX systems this one lets a restarted server take
        // its port while old connections are still in TIME_WAIT.
        acceptor->set_option(tcp::acceptor::reuse_address(true));
        acceptor->bind(tcp::endpoint(protocol, port));
        acceptor->listen(boost::asio::socket_base::max_listen_connections);
        return acceptor;
    };
    bool dualStack = false;
    if (!ipv4Only) {
        try {
            listener_ = open(tcp::v6());
            dualStack = true;
        } catch (const boost::system::system_error& e) {
            // A taken or forbidden port is taken for IPv4 too: only a missing IPv6
            // stack is a reason to fall back.
            if (e.code() == boost::asio::error::address_in_use || e.code() == boost::asio::error::access_denied)
                throw;
            detail::logLine(LogPriority::Warning, "IpcStub failed to open IPv6 listener (OS error: ", e.code().value(),
                            "), falling back to IPv4");
        }
    }
    if (!listener_)
        listener_ = open(tcp::v4());
    // Read back from the listener because port 0 lets the system choose a free one; port_ then
    // holds the real number.
    port_ = listener_->local_endpoint().port();
    detail::trace("IpcStub listening on TCPv", dualStack ? "6/4" : "4", ":", port_);
}

bool SvcStub::signalStop()
{
    // When releaseWork returns false nothing is closed here, and the false result keeps the
    // destructor from joining.
    if (!pool_.releaseWork())
        return false;
    detail::trace("Stopping Svc stub...");
    {
        std::lock_guard<std::mutex> lock(connMutex_);
        for (const SockPtr& sock : connections_) {
            detail::trace("IpcStub stop terminating connection ", sock->connNumber());
            // Each socket is closed on its own strand, where its reads and writes run. The post
            // only queues the close, so connMutex_ is held briefly, and the captured pointer keeps
            // the socket alive until then.
            boost::asio::post(sock->strand(), [this, sock] { closeSocket(sock); });
        }
    }
    // A pending accept or retry wait would keep the pool's threads busy, so both are ended here,
    // on the strand that uses the listener and the timer.
    boost::asio::post(acceptStrand_, [this] {
        acceptRetry_.cancel();
        error_code ec;
        listener_->close(ec);
        if (ec)
            detail::logLine(LogPriority::Warning, "IpcStub failed to close listener, ignored. ", ec.message());
    });
    return true;
}

void SvcStub::waitToFinish()
{
    pool_.joinAll();
    detail::trace("IpcStub stopped");
}

void SvcStub::asyncAccept()
{
    auto sock = std::make_shared<SvcSocket>(pool_.ioContext, clock_);
    // The handler owns the socket until the accept ends. One accept is outstanding at a time:
    // onAccepted and onAcceptFailed decide whether the next one starts.
    listener_->async_accept(sock->socket, boost::asio::bind_executor(acceptStrand_, [this, sock](const error_code& ec) {
                                onAccepted(sock, ec);
                            }));
}

void SvcStub::onAccepted(const SockPtr& sock, const error_code& ec)
{
    if (stopping()) {
        if (!ec) {
            // Noted as opened first, so that the noteClosed in closeSocket has its counterpart.
            // Returning without another accept ends the loop.
            sock->noteOpened();
            detail::trace("IpcStub stop preventing new connection ", sock->connNumber());
            closeSocket(sock);
        }
        return;
    }
    // No timer drives the sweep: idle connections are looked for only when an accept completes,
    // even a failed one.
    cleanExpiredSockets();
    if (ec) {
        onAcceptFailed(ec);
        return;
    }
    if (acceptFailures_ > 0) {
        detail::logLine(LogPriority::Info, "IpcStub accepting again after ", acceptFailures_, " failed accepts");
        acceptFailures_ = 0;
    }
    sock->noteOpened();
    error_code peerError;
    const tcp::endpoint peer = sock->socket.remote_endpoint(peerError);
    if (peerError) {
        // The peer left before it could be asked for its address. The socket is in neither
        // connections_ nor queues_ yet, so closing it is enough, and accepting goes on.
        socketFailed(sock, "Closed client side. " + peerError.message(), false);
        asyncAccept();
        return;
    }
    // A response written while the previous one is still unacknowledged must not
    // wait for the peer's delayed acknowledgement.
    error_code ignored;
    sock->socket.set_option(tcp::no_delay(true), ignored);
    // Transfers that the socket can take at once complete on the strand's current
    // stack (see ReadAhead.h); a socket left blocking simply always waits.
    sock->socket.non_blocking(true, ignored);
    detail::trace("IpcStub received new connection ", sock->connNumber(), " from ", peer.address().to_string());
    sock->touch();
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        // The entry must exist before the first read, since onOneDirectionDone takes a missing one
        // for a connection already removed.
        queues_.emplace(sock.get(), ConnQueue());
    }
    {
        // Checked under the same lock that signalStop walks the connections with, so
        // a connection accepted while the stop begins is either closed by the stop or
        // closed here.
        std::lock_guard<std::mutex> lock(connMutex_);
        if (stopping()) {
            boost::asio::post(sock->strand(), [this, sock] { closeSocket(sock); });
            return;
        }
        connections_.insert(sock);
    }
    // The first read has to run on the connection's own strand, not on the accept strand that this
    // method runs on.
    boost::asio::dispatch(sock->strand(), [this, sock] { readNextCmd(sock); });
    asyncAccept();
}

void SvcStub::onAcceptFailed(const error_code& ec)
{
    // Only the first failure of a run is logged; onAccepted reports the total on recovery. Five
    // failures in a row give one error line and later "after 5 failed accepts".
    if (acceptFailures_++ == 0)
        detail::logLine(LogPriority::Error, "IpcStub accept failed! ", ec.message());
    // A connection that went away before it was taken, or an interrupted call, says
    // nothing about the next accept.
    if (ec == boost::asio::error::connection_aborted || ec == boost::asio::error::interrupted
        || ec == boost::asio::error::try_again || ec == boost::asio::error::would_block) {
        asyncAccept();
        return;
    }
    // Other errors, such as having no file descriptors left, would probably return at once, so a
    // pause keeps the loop from spinning.
    acceptRetry_.expires_after(ACCEPT_RETRY_PAUSE);
    acceptRetry_.async_wait(boost::asio::bind_executor(acceptStrand_, [this](const error_code& waitEc) {
        if (!waitEc && !stopping())
            asyncAccept();
    }));
}

void SvcStub::readNextCmd(const SockPtr& sock)
{
    // A read that was posted earlier can arrive after the close; it ends the read loop quietly.
    if (!sock->socket.is_open())
        return;
    char* dest = reinterpret_cast<char*>(&sock->tagCell);
    std::size_t count = 1;
    // Bytes already received are used first; only when there are none does the connection wait for
    // the next tag below.
    if (detail::takeBuffered(*sock, dest, count) || detail::takeAvailable(*sock, dest, count)) {
        onTag(sock, sock->tagCell);
        return;
    }
    detail::readRemaining(*sock, dest, count, sock->strand(), [this, sock](const error_code& ec) {
        if (ec)
            readNextFailed(sock, ec.message(), false);
        else
            onTag(sock, sock->tagCell);
    });
}

void SvcStub::onTag(const SockPtr& sock, std::uint8_t tag)
{
    // A factory that throws is treated like one that returns null. Without a command nobody knows
    // how long the request is, so the next tag cannot be found and the connection has to end.
    std::shared_ptr<CmdI> cmd;
    try {
        cmd = factory_(tag);
    } catch (const std::exception& e) {
        detail::logLine(LogPriority::Error, "IpcStub command factory failed. ", e.what());
    }
    if (!cmd) {
        readNextFailed(sock, "Failed to generate next command", true);
        return;
    }
    detail::trace("IpcStub C:", sock->connNumber(), " receiving ", cmd->name(), " request");
    // Binds the command to its socket and to this stub. This must come before readReq, whose
    // transfers come back through readRaw and find the socket by way of the command.
    cmd->init4Transfer(sock, *this);
    sock->touch();
    cmd->readReq();
}

void SvcStub::readNextFailed(const SockPtr& sock, std::string reason, bool factoryFailed)
{
    if (!factoryFailed)
        reason = "Closed client side. " + reason;
    // Collects the commands that are answered but not yet fully sent. Those still in processing
    // stay queued, and onRespReady or onDone deals with them when their processor is finished.
    std::vector<std::shared_ptr<CmdI>> ready;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        auto it = queues_.find(sock.get());
        if (it != queues_.end()) {
            auto& pending = it->second.pending;
            for (auto cmd = pending.begin(); cmd != pending.end();) {
                if (inProcessing_.count(cmd->get()) == 0) {
                    ready.push_back(*cmd);
                    // Taken out before it is failed, so the onDone that follows does not find it
                    // and sets off no further response. The failing itself waits until the lock is
                    // released, because onDone takes pendingMutex_ again.
                    cmd = pending.erase(cmd);
                } else {
                    ++cmd;
                }
            }
        }
    }
    if (ready.empty()) {
        socketFailed(sock, reason, factoryFailed);
        return;
    }
    for (const auto& cmd : ready)
        cmd->onTransferError(reason);
    // Every command above reported through onError, which closed the connection; a
    // command that had already failed did not, so make sure.
    socketFailed(sock, reason, false);
}

void SvcStub::onOneDirectionDone(const std::shared_ptr<CmdI>& cmd)
{
    const SockPtr sock = svcSock(cmd);
    detail::trace("IpcStub C:", sock->connNumber(), " dispatching ", cmd->name(), " request");
    bool readMore = true;
    bool connectionGone = false;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        auto it = queues_.find(sock.get());
        // A request completed after its connection was closed and removed: no entry is
        // made again for it (it would never be removed), and nobody waits for the answer.
        connectionGone = it == queues_.end() || it->second.removed;
        if (!connectionGone) {
            ConnQueue& queue = it->second;
            queue.pending.push_back(cmd);
            // Marked in the same locked step as the push; otherwise an earlier command finishing
            // in between would take this one for answered and send its response too soon.
            inProcessing_.insert(cmd.get());
            if (queue.pending.size() >= MAX_PENDING_PER_CONNECTION) {
                // The command that reaches the limit is still processed; only reading stops, until
                // onDone finds the queue below the limit again.
                queue.readPaused = true;
                readMore = false;
            }
        }
    }
    if (connectionGone) {
        cmd->onTransferError("Closed client side. The connection was closed before the request was taken");
        return;
    }
    // This command goes to work before the next one is read, so a pipeline is
    // processed in request order.
    if (cmd->hasProcessor())
        dispatchToProcessor(cmd);
    else
        onRespReady(cmd);
    if (!readMore)
        return;
    // A request already received is read on this very stack, up to the depth a long
    // pipeline may nest; beyond it through the strand.
    if (sock->readAhead.empty() || detail::InlineBudget::available()) {
        detail::InlineBudget::Scope scope;
        readNextCmd(sock);
    } else {
        boost::asio::post(sock->strand(), [this, sock] { readNextCmd(sock); });
    }
}

void SvcStub::dispatchToProcessor(const std::shared_ptr<CmdI>& cmd)
{
    try {
        // The processor may answer within this call or later from another thread. Either way the
        // command's end is then in its hands.
        cmd->processor()->dispatch(cmd);
        return;
    } catch (const std::exception& e) {
        detail::logLine(LogPriority::Error, "IpcStub processor failed on ", cmd->name(), " request. ", e.what());
    } catch (...) {
        detail::logLine(LogPriority::Error, "IpcStub processor failed on ", cmd->name(), " request. unknown exception");
    }
    // The command would block every later response of its connection for ever.
    cmd->onTransferError("Terminating client connection due to processing error");
}

void SvcStub::onRespReady(const std::shared_ptr<CmdI>& cmd)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        // Leaving the set and testing for the front happen under one lock, so exactly one side
        // sends. With A and B queued and B ready first, B is not at the front and waits; onDone of
        // A then finds B out of the set and sends it. If A ends first, B finds itself at the front
        // here.
        inProcessing_.erase(cmd.get());
        auto it = queues_.find(&cmd->socket());
        first = it != queues_.end() && !it->second.pending.empty() && it->second.pending.front() == cmd;
    }
    if (!first)
        return;
    detail::trace("IpcStub C:", cmd->socket().connNumber(), " replying to ", cmd->name(), " request");
    cmd->sendResp();
}

void SvcStub::onError(const std::shared_ptr<CmdI>& cmd)
{
    // After a failed transfer the position in the byte stream is unknown, so the connection cannot
    // be used further. onDone still has to run to take the command out of its queue.
    socketFailed(svcSock(cmd), std::string(), true);
    onDone(cmd);
}

void SvcStub::onDone(const std::shared_ptr<CmdI>& cmd)
{
    const SockPtr sock = svcSock(cmd);
    detail::trace("IpcStub C:", sock->connNumber(), " finished ", cmd->name(), " request for ",
                  systemSeconds() - cmd->tStart(), "s");
    std::shared_ptr<CmdI> next;
    bool resumeReading = false;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        inProcessing_.erase(cmd.get());
        auto it = queues_.find(sock.get());
        if (it != queues_.end()) {
            ConnQueue& queue = it->second;
            auto found = std::find(queue.pending.begin(), queue.pending.end(), cmd);
            if (found != queue.pending.end()) {
                const bool wasFirst = found == queue.pending.begin();
                queue.pending.erase(found);
                // Only the end of the front command can release a response, and only if the new
                // front is already answered. One still in processing sends itself through
                // onRespReady.
                if (wasFirst && !queue.pending.empty() && inProcessing_.count(queue.pending.front().get()) == 0)
                    next = queue.pending.front();
            }
            if (queue.readPaused && queue.pending.size() < MAX_PENDING_PER_CONNECTION) {
                // Cleared under the lock so that just one finishing command restarts the reading;
                // two read loops on one socket would split the requests between them.
                queue.readPaused = false;
                resumeReading = true;
            }
            // The connection is gone and this was its last command, so the entry that
            // removeFromSocks left behind goes now.
            if (queue.removed && queue.pending.empty())
                queues_.erase(it);
        }
    }
    if (resumeReading)
        boost::asio::post(sock->strand(), [this, sock] { readNextCmd(sock); });
    if (next) {
        detail::trace("IpcStub C:", sock->connNumber(), " replying ", next->name(), " request");
        // Called without the lock, since a response that is sent at once comes back to onDone on
        // this same stack.
        next->sendResp();
    }
}

void SvcStub::sendRaw(const std::shared_ptr<CmdI>& cmd, const void* data, std::size_t count, Done done)
{
    // The data is not copied: the memory must stay valid until done runs or the command fails.
    // Capturing the command keeps it alive until then.
    const SockPtr sock = svcSock(cmd);
    // Responses start on the processor's thread; the socket is only touched on its strand.
    boost::asio::dispatch(sock->strand(), [sock, cmd, data, count, done = std::move(done)]() mutable {
        const char* rest = static_cast<const char*>(data);
        std::size_t left = count;
        // rest and left move past what the socket took, so the write below sends only the
        // remainder: with 600 of 1000 bytes taken, it starts at byte 600 with 400 left.
        if (detail::InlineBudget::available() && detail::putAvailable(*sock, rest, left)) {
            sock->touch();
            detail::InlineBudget::Scope scope;
            done();
            return;
        }
        boost::asio::async_write(
            sock->socket, boost::asio::buffer(rest, left), detail::TransferAll(),
            boost::asio::bind_executor(sock->strand(), [sock, cmd, done = std::move(done)](const error_code& ec, std::size_t) {
                if (ec) {
                    cmd->onTransferError(ec.message());
                    return;
                }
                sock->touch();
                done();
            }));
    });
}

void SvcStub::readRaw(const std::shared_ptr<CmdI>& cmd, void* data, std::size_t count, Done done)
{
    const SockPtr sock = svcSock(cmd);
    boost::asio::dispatch(sock->strand(), [sock, cmd, data, count, done = std::move(done)]() mutable {
        char* dest = static_cast<char*>(data);
        std::size_t left = count;
        // Buffered bytes are taken even when the budget is used up; the value then decides whether
        // done runs on this stack or through the strand.
        const bool inlineAllowed = detail::InlineBudget::available();
        if (detail::takeBuffered(*sock, dest, left) || (inlineAllowed && detail::takeAvailable(*sock, dest, left))) {
            sock->touch();
            if (inlineAllowed) {
                detail::InlineBudget::Scope scope;
                done();
            } else {
                // Deep in a pipeline of requests already received: unwind first.
                boost::asio::post(sock->strand(), std::move(done));
            }
            return;
        }
        detail::readRemaining(*sock, dest, left, sock->strand(), [sock, cmd, done = std::move(done)](const error_code& ec) {
            if (ec) {
                cmd->onTransferError(ec.message());
                return;
            }
            sock->touch();
            done();
        });
    });
}

void SvcStub::socketFailed(const SockPtr& sock, const std::string& reason, bool warning)
{
    if (warning)
        detail::logLine(LogPriority::Warning, "IpcStub terminating connection ", sock->connNumber(), ". ", reason);
    else
        detail::trace("IpcStub terminating connection ", sock->connNumber(), ". ", reason);
    // During a stop signalStop has queued the close of every listed connection itself, so nothing
    // is added here.
    if (!stopping())
        boost::asio::dispatch(sock->strand(), [this, sock] { closeSocket(sock); });
}

void SvcStub::closeSocket(const SockPtr& sock)
{
    // May run several times for one socket, as several commands can fail on it; the check keeps
    // noteClosed to one call per connection.
    if (sock->socket.is_open()) {
        detail::trace("IpcStub closing connection ", sock->connNumber());
        error_code ec;
        sock->socket.shutdown(tcp::socket::shutdown_both, ec);
        // Overwrites the result of shutdown, which fails harmlessly when the peer has already
        // gone, so only an error of close itself is logged.
        sock->socket.close(ec);
        sock->noteClosed();
        if (ec)
            detail::logLine(LogPriority::Warning, "IpcStub error while closing connection. ", ec.message());
    }
    boost::asio::post(pool_.ioContext, [this, sock] { removeFromSocks(sock); });
}

void SvcStub::removeFromSocks(const SockPtr& sock)
{
    {
        // Released before pendingMutex_ is taken: the two are not held together, so no lock order
        // has to be kept.
        std::lock_guard<std::mutex> lock(connMutex_);
        connections_.erase(sock);
    }
    std::lock_guard<std::mutex> lock(pendingMutex_);
    auto it = queues_.find(sock.get());
    if (it == queues_.end())
        return;
    // An entry with commands left is only marked, because their processors may still be running.
    // The mark keeps new requests out, and onDone erases the entry after the last one.
    if (it->second.pending.empty())
        queues_.erase(it);
    else
        it->second.removed = true;
}

void SvcStub::cleanExpiredSockets()
{
    const std::int64_t now = clock_();
    std::lock_guard<std::mutex> lock(connMutex_);
    // Sweeps at most once per half idle time. With idleSecs_ 60 and the last sweep at 1000, an
    // accept at 1030 skips it and one at 1031 sweeps.
    if (connections_.empty() || lastSweep_ + idleSecs_ / 2 >= now)
        return;
    for (const SockPtr& sock : connections_) {
        // The limit itself is still allowed: with 60 seconds and activity last seen at 1000, the
        // connection stays at 1060 and is closed at 1061.
        if (sock->lastActivity() + idleSecs_ < now) {
            detail::trace("IpcStub found connection that has been idle too long. Closing ", sock->connNumber());
            boost::asio::post(sock->strand(), [this, sock] { closeSocket(sock); });
        }
    }
    lastSweep_ = now;
}

SvcStub::SockPtr SvcStub::svcSock(const std::shared_ptr<CmdI>& cmd)
{
    // Every command this stub moves was bound by it to one of its own sockets.
    return std::static_pointer_cast<SvcSocket>(cmd->pSocket());
}

} // namespace Ipc
