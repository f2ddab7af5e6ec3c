#include "servicelib/commands/DiscoveryBase.h"

#include "shared/ipc/IpcLog.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>

namespace Ipc {

namespace asio = boost::asio;
using asio::ip::udp;

// Everything the handlers touch, kept alive by the handlers themselves: an endpoint
// can go away while its operations are still pending on the event loop. Fields other
// than the atomics and the callback mutex belong to the strand.
struct DiscoveryBase::State : std::enable_shared_from_this<DiscoveryBase::State> {
    explicit State(Strand s) : strand(std::move(s)), socket(strand), timer(strand) {}

    void setUp(bool ipv4, const Options& options);
    void doSend(const std::shared_ptr<const std::string>& text);
    void doRecv(Callback cb, const boost::posix_time::time_duration* limit);
    void armReceive();
    void onReceive(const boost::system::error_code& ec, std::size_t count);
    void onTimer(std::uint64_t generation, const boost::system::error_code& ec);
    // Parses the text and runs the callback; false when either failed.
    bool deliver(const std::string& text);
    void shutdown();
    std::string senderText() const { return sender.address().to_string(); }

    Strand strand;
    udp::socket socket;
    asio::steady_timer timer;
    udp::endpoint group;
    udp::endpoint sender{asio::ip::address_v4::any(), 0};
    // One byte more than a datagram may hold, so that a longer one shows as such
    // instead of arriving cut to a prefix.
    std::array<char, MAX_RCV_LENGTH + 1> buffer{};
    Callback callback;
    bool receiving = false;
    std::uint64_t timerGeneration = 0;
    std::uint64_t recvCalls = 0;

    std::atomic<bool> opened{false};
    std::atomic<bool> closed{false};
    // Held while a callback runs and while close() sets the flag, so that close()
    // returns only when no callback is running or can start. Recursive: a callback
    // may close its own endpoint.
    std::recursive_mutex callbackMutex;
};

void DiscoveryBase::State::setUp(bool ipv4, const Options& options)
{
    try {
        const auto groupAddr =
            asio::ip::make_address(options.group.empty() ? (ipv4 ? MULTICAST_ADDR_IP4 : MULTICAST_ADDR_IP6) : options.group);
        group = udp::endpoint(groupAddr, options.port);
        socket.open(ipv4 ? udp::v4() : udp::v6());
        opened = true;
        // The outgoing interface is set first: whatever fails later, nothing leaves
        // through another interface than the one asked for.
        if (ipv4 && !options.ipv4Interface.is_unspecified())
            socket.set_option(asio::ip::multicast::outbound_interface(options.ipv4Interface));
        if (!ipv4 && options.ipv6InterfaceIndex != 0)
            socket.set_option(asio::ip::multicast::outbound_interface(options.ipv6InterfaceIndex));
        socket.set_option(udp::socket::reuse_address(true));
        socket.bind(udp::endpoint(ipv4 ? asio::ip::address(asio::ip::address_v4::any())
                                       : asio::ip::address(asio::ip::address_v6::any()),
                                  options.port));
        if (ipv4) {
            socket.set_option(asio::ip::multicast::join_group(groupAddr.to_v4(), options.ipv4Interface));
        } else {
            const unsigned index =
                options.ipv6InterfaceIndex != 0 ? options.ipv6InterfaceIndex : groupAddr.to_v6().scope_id();
            socket.set_option(asio::ip::multicast::join_group(groupAddr.to_v6(), index));
        }
    } catch (const std::exception& e) {
        if (ipv4)
            detail::logLine(LogPriority::Error, "Discovery failed to initialize. ", e.what());
        else
            detail::trace("Discovery failed to open IPv6 socket. ", e.what());
    }
}

void DiscoveryBase::State::doSend(const std::shared_ptr<const std::string>& text)
{
    if (closed)
        return;
    detail::trace("Discovery ", senderText(), " sending msg: ", *text);
    auto self = shared_from_this();
    socket.async_send_to(asio::buffer(*text), group,
                         asio::bind_executor(strand, [self, text](const boost::system::error_code& ec, std::size_t) {
                             if (ec && !self->closed)
                                 detail::logLine(LogPriority::Warning, "Discovery send operation failed. ", ec.message());
                         }));
}

void DiscoveryBase::State::doRecv(Callback cb, const boost::posix_time::time_duration* limit)
{
    if (closed)
        return;
    callback = std::move(cb);
    ++recvCalls;
    armReceive();
    if (!limit)
        return;
    // Replacing the expiry cancels the wait of the previous limit.
    timer.expires_after(std::chrono::milliseconds(limit->total_milliseconds()));
    const std::uint64_t generation = ++timerGeneration;
    auto self = shared_from_this();
    timer.async_wait(asio::bind_executor(
        strand, [self, generation](const boost::system::error_code& ec) { self->onTimer(generation, ec); }));
}

void DiscoveryBase::State::armReceive()
{
    if (receiving || closed)
        return;
    receiving = true;
    auto self = shared_from_this();
    socket.async_receive_from(asio::buffer(buffer), sender,
                              asio::bind_executor(strand, [self](const boost::system::error_code& ec, std::size_t n) {
                                  self->onReceive(ec, n);
                              }));
}

void DiscoveryBase::State::onReceive(const boost::system::error_code& ec, std::size_t count)
{
    receiving = false;
    if (closed)
        return;
    if (ec) {
        detail::logLine(LogPriority::Warning, "Discovery receive operation failed. ", ec.message());
        // A cancel is deliberate (the time limit); any other error must not silence
        // discovery until the program restarts.
        if (ec != asio::error::operation_aborted && socket.is_open())
            armReceive();
        return;
    }
    if (count > MAX_RCV_LENGTH) {
        detail::logLine(LogPriority::Warning, "Discovery ", senderText(), " sent a datagram of more than ",
                        MAX_RCV_LENGTH, " bytes; ignored");
        armReceive();
        return;
    }
    const std::string text(buffer.data(), count);
    detail::trace("Discovery ", senderText(), " recevied msg: ", text);
    if (!deliver(text))
        armReceive();
}

void DiscoveryBase::State::onTimer(std::uint64_t generation, const boost::system::error_code& ec)
{
    if (ec || generation != timerGeneration || closed)
        return;
    detail::trace("Discovery ", senderText(), " timed out");
    const std::uint64_t callsBefore = recvCalls;
    deliver("{}");
    // A late datagram must not reach the callback after its time-out, unless the
    // callback asked for more.
    if (!closed && receiving && recvCalls == callsBefore && socket.is_open()) {
        boost::system::error_code ignored;
        socket.cancel(ignored);
    }
}

bool DiscoveryBase::State::deliver(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(callbackMutex);
    if (closed)
        return true;
    try {
        const json::Object msg = json::strToObject(text);
        const Callback cb = callback;  // the callback may replace itself through recv
        if (cb)
            cb(msg);
        return true;
    } catch (const std::exception& e) {
        detail::logLine(LogPriority::Error,
                        "Discovery receive operation failed to deserialize or process the message. ", e.what());
        return false;
    }
}

void DiscoveryBase::State::shutdown()
{
    boost::system::error_code ignored;
    socket.close(ignored);
    timer.cancel();
    callback = nullptr;
}

DiscoveryBase::DiscoveryBase(asio::io_context& io, bool ipv4, const Options& options)
    : DiscoveryBase(asio::make_strand(io), ipv4, options)
{
}

DiscoveryBase::DiscoveryBase(Strand strand, bool ipv4, const Options& options)
    : state_(std::make_shared<State>(std::move(strand)))
{
    // No handler exists yet: the socket is still this thread's alone.
    state_->setUp(ipv4, options);
}

DiscoveryBase::~DiscoveryBase() { close(); }

bool DiscoveryBase::isOpen() const noexcept { return state_->opened && !state_->closed; }

void DiscoveryBase::send(const json::Object& msg)
{
    if (state_->closed)
        return;
    std::shared_ptr<const std::string> text;
    try {
        text = std::make_shared<const std::string>(msg.dump());
    } catch (const std::exception& e) {
        detail::logLine(LogPriority::Warning, "Discovery send operation failed. ", e.what());
        return;
    }
    asio::dispatch(state_->strand, [s = state_, text] { s->doSend(text); });
}

void DiscoveryBase::recv(Callback callback)
{
    asio::dispatch(state_->strand, [s = state_, cb = std::move(callback)]() mutable { s->doRecv(std::move(cb), nullptr); });
}

void DiscoveryBase::recv(Callback callback, boost::posix_time::time_duration limit)
{
    asio::dispatch(state_->strand, [s = state_, cb = std::move(callback), limit]() mutable {
        s->doRecv(std::move(cb), &limit);
    });
}

void DiscoveryBase::close()
{
    {
        std::lock_guard<std::recursive_mutex> lock(state_->callbackMutex);
        if (state_->closed.exchange(true))
            return;
    }
    asio::post(state_->strand, [s = state_] { s->shutdown(); });
}

json::Object DiscoveryBase::makeReq()
{
    json::Object req;
    req[REQ_FIELD_NAME] = true;
    return req;
}

bool DiscoveryBase::isReq(const json::Object& msg) { return msg[REQ_FIELD_NAME].asBoolSafe(); }

} // namespace Ipc
