/*
 * Sets up the simulator's listeners, runs them on one network thread and gives other threads
 * access to the shared state. The constructor opens the acceptors and queues their accept loops
 * before the thread starts; each accepted socket then gets its own serveHttp or serveSmtp
 * coroutine. Plain data such as faults, replies and the journal is reached under the mutex, while
 * changes to running acceptors, sockets and timers are handed to the network thread through
 * onNetworkThread. The mutex is not recursive, so site() takes no lock and can be called with it
 * held.
 */
#include "tools/vlopsim/OpSimImpl.h"

#include <boost/json.hpp>

#include <future>
#include <stdexcept>

namespace vlopsim {

namespace {

// Bounds the whole wait in onNetworkThread: the time the work spends queued as well as the time it
// runs.
constexpr auto kNetworkWait = std::chrono::seconds(10);

// Port 0 lets the system pick a free port; setSiteDown passes the old number to get the same one
// back. The address reuse option needs an open socket and must come before bind, or connections
// lingering from the earlier listener could block the old port.
void listen(tcp::acceptor& acceptor, std::uint16_t port)
{
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
}

} // namespace

// The operator is built from the member options, not from opts, which has been moved from by then.
// This relies on options being declared before op in Impl.
OpSim::Impl::Impl(OpSim& owner_, Options opts)
    : owner(owner_), options(std::move(opts)), op(options.clock, {options.store, options.keyDir})
{
    if (options.sites < 1 || options.sites > 2)
        throw std::invalid_argument("the simulator serves 1 or 2 sites, not " + std::to_string(options.sites));
    if (options.tls) {
        tls.emplace(asio::ssl::context::tls_server);
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        tls->use_certificate_chain_file(options.tls->serverCert.string());
        tls->use_private_key_file(options.tls->serverKey.string(), asio::ssl::context::pem);
    }
    // Append mode keeps the lines of earlier runs. Without a file name the stream stays closed,
    // and record() then writes to memory only.
    if (!options.journalFile.empty()) {
        journalOut.open(options.journalFile.string(), std::ios::app);
        if (!journalOut)
            throw std::runtime_error("cannot open the journal file " + options.journalFile.string());
    }
    for (int i = 0; i < options.sites; ++i)
        sites.push_back(std::make_unique<Site>(io));
}

// The sites are created in the constructor and the list does not change afterwards, so no lock is
// needed to look one up. The control listener's number, -1, is rejected like any other number out
// of range.
Site& OpSim::Impl::site(int number) const
{
    if (number < 0 || number >= static_cast<int>(sites.size()))
        throw std::out_of_range("no site " + std::to_string(number));
    return *sites[static_cast<std::size_t>(number)];
}

std::optional<Fault> OpSim::Impl::takeFault(int number, const std::string& target)
{
    // The control listener has no fault queue, and site() would throw for its number.
    if (number == kControlSite)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex);
    auto& faults = site(number).faults;
    // The oldest matching fault wins, not simply the front one. With a "PUT" fault queued before
    // an untargeted one, a JSON-RPC call takes the second and leaves the first waiting.
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->target.empty() || (!target.empty() && it->target == target)) {
            Fault fault = std::move(*it);
            faults.erase(it);
            return fault;
        }
    }
    return std::nullopt;
}

// One lock covers both the list and the file, so their entries come in the same order.
void OpSim::Impl::record(const JournalEntry& entry)
{
    std::lock_guard<std::mutex> lock(mutex);
    journal.push_back(entry);
    if (journalOut.is_open())
        journalOut << journalLine(entry) << std::endl;  // flushed per line
}

void OpSim::Impl::onNetworkThread(const std::function<void()>& work)
{
    // Posting and then waiting from the network thread itself would block the only thread able to
    // run the work, so it is called directly.
    if (io.get_executor().running_in_this_thread()) {
        work();
        return;
    }
    // The promise is shared and the work copied into the handler, so both still exist if the
    // handler runs after the caller has timed out. For the same reason, work must not refer to the
    // caller's local variables.
    auto done = std::make_shared<std::promise<void>>();
    auto result = done->get_future();
    asio::post(io, [work, done] {
        try {
            work();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    if (result.wait_for(kNetworkWait) != std::future_status::ready)
        throw std::runtime_error("the simulator's network thread did not answer in time");
    // Rethrows in the calling thread whatever the work threw.
    result.get();
}

// Only queues the loop on io, which is why the constructor may call it before the thread runs. The
// loop keeps a reference to the acceptor.
void OpSim::Impl::startAccepting(tcp::acceptor& acceptor, int number)
{
    asio::co_spawn(io, acceptHttp(acceptor, number), asio::detached);
}

asio::awaitable<void> OpSim::Impl::acceptHttp(tcp::acceptor& acceptor, int number)
{
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        // The error code is needed besides is_open(): if the site comes up again before this loop
        // resumes, the acceptor is open once more and a new loop is already queued. The old one
        // must still end, or two would accept on it.
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            co_return;  // the site went down
        if (ec)
            continue;
        socket.set_option(tcp::no_delay(true));
        std::uint64_t connection;
        {
            // One counter serves the sites and the control listener, so a connection number is
            // unique across them.
            std::lock_guard<std::mutex> lock(mutex);
            connection = ++connections;
        }
        asio::co_spawn(io, serveHttp(*this, std::move(socket), connection, number), asio::detached);
    }
}

asio::awaitable<void> OpSim::Impl::acceptSmtp()
{
    for (;;) {
        tcp::socket socket = co_await smtpAcceptor.async_accept(asio::use_awaitable);
        asio::co_spawn(io, serveSmtp(*this, std::move(socket)), asio::detached);
    }
}

OpSim::OpSim(Options options) : impl_(std::make_unique<Impl>(*this, std::move(options)))
{
    for (std::size_t i = 0; i < impl_->sites.size(); ++i) {
        Site& site = *impl_->sites[i];
        // Listening happens here, not on the network thread, so the ports are known when the
        // constructor returns.
        listen(site.acceptor, 0);
        // Kept apart from the acceptor, because port() must still answer and setSiteDown must find
        // the old number once the acceptor is closed.
        site.port = site.acceptor.local_endpoint().port();
        impl_->startAccepting(site.acceptor, static_cast<int>(i));
    }
    if (impl_->options.controlListener) {
        listen(impl_->controlAcceptor, 0);
        impl_->startAccepting(impl_->controlAcceptor, kControlSite);
    }
    if (impl_->options.smtp) {
        listen(impl_->smtpAcceptor, 0);
        asio::co_spawn(impl_->io, impl_->acceptSmtp(), asio::detached);
    }
    // Started last: from here on the acceptors belong to this thread.
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

OpSim::~OpSim()
{
    impl_->io.stop();
    impl_->thread.join();
    // Written after the join, so no coroutine is running at that moment, and before impl_ is
    // destroyed, where io drops the remaining frames after the sites are gone.
    impl_->stopping = true;
}

int OpSim::sites() const { return static_cast<int>(impl_->sites.size()); }
std::uint16_t OpSim::port(int site) const { return impl_->site(site).port; }
// Needs Options::smtp, since local_endpoint() throws on an acceptor that was never opened.
std::uint16_t OpSim::smtpPort() const { return impl_->smtpAcceptor.local_endpoint().port(); }

std::uint16_t OpSim::controlPort() const
{
    return impl_->options.controlListener ? impl_->controlAcceptor.local_endpoint().port() : 0;
}

std::string OpSim::baseUrl(int site) const
{
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port(site)) + "/";
}

void OpSim::addMethod(const std::string& name, RpcMethod method)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->methods[name] = std::move(method);
}

void OpSim::removeMethod(const std::string& name)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->methods.erase(name);
}

void OpSim::scriptReply(const std::string& method, boost::json::object reply)
{
    // Equal answers mean both members are present or both are missing; either way the reply is
    // refused before it replaces an earlier one.
    if (reply.contains("result") == reply.contains("error"))
        throw std::invalid_argument("a scripted reply holds either \"result\" or \"error\"");
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->replies[method] = std::move(reply);
}

void OpSim::clearReply(const std::string& method)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->replies.erase(method);
}

void OpSim::pushFault(Fault fault, int site)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->site(site).faults.push_back(std::move(fault));
}

std::size_t OpSim::pendingFaults(int site) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->site(site).faults.size();
}

void OpSim::clearFaults(int site)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->site(site).faults.clear();
}

void OpSim::setSiteDown(int number, bool down)
{
    Site& site = impl_->site(number);
    impl_->onNetworkThread([this, &site, number, down] {
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            // Asking for the state the site already has does nothing; a second listen on an open
            // acceptor would fail.
            if (site.down == down)
                return;
            site.down = down;
        }
        if (down) {
            boost::system::error_code ignored;
            site.acceptor.close(ignored);
            // Walks a copy, so the loop does not depend on the set staying unchanged while its
            // sockets close.
            for (tcp::socket* socket : std::set<tcp::socket*>(site.sockets)) {
                socket->shutdown(tcp::socket::shutdown_both, ignored);
                socket->close(ignored);
            }
        } else {
            listen(site.acceptor, site.port);
            impl_->startAccepting(site.acceptor, number);
        }
    });
}

void OpSim::releaseHeld()
{
    // The timers belong to the network thread, so they are cancelled there. heldCount is a
    // separate number under the mutex, which other threads can read directly.
    impl_->onNetworkThread([this] {
        for (auto* timer : impl_->held)
            timer->cancel();
    });
}

std::size_t OpSim::heldCount() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->heldCount;
}

Operator& OpSim::op() { return impl_->op; }

// Returns a copy, so the caller can go through it while new requests are being recorded.
std::vector<JournalEntry> OpSim::journal() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->journal;
}

// Empties the list in memory only; lines already in the journal file stay.
void OpSim::clearJournal()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->journal.clear();
}

// An unknown path and an empty upload both give an empty string.
std::string OpSim::uploaded(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto found = impl_->uploads.find(path);
    return found == impl_->uploads.end() ? std::string() : found->second;
}

std::uint64_t OpSim::uploadedSize(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto found = impl_->uploadSizes.find(path);
    return found == impl_->uploadSizes.end() ? 0 : found->second;
}

std::vector<MailRecord> OpSim::mails() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->mails;
}

std::string OpSim::smtpTranscript() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->smtpTranscript;
}

} // namespace vlopsim
