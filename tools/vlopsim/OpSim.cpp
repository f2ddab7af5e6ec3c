#include "tools/vlopsim/OpSimImpl.h"

#include <future>

namespace vlopsim {

OpSim::Impl::Impl(Options opts) : options(std::move(opts))
{
    if (options.tls) {
        tls.emplace(asio::ssl::context::tls_server);
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        tls->use_certificate_chain_file(options.tls->serverCert.string());
        tls->use_private_key_file(options.tls->serverKey.string(), asio::ssl::context::pem);
    }
}

std::optional<Fault> OpSim::Impl::takeFault()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (faults.empty())
        return std::nullopt;
    Fault fault = std::move(faults.front());
    faults.pop_front();
    return fault;
}

asio::awaitable<void> OpSim::Impl::acceptHttp()
{
    for (;;) {
        tcp::socket socket = co_await httpAcceptor.async_accept(asio::use_awaitable);
        socket.set_option(tcp::no_delay(true));
        std::uint64_t number;
        {
            std::lock_guard<std::mutex> lock(mutex);
            number = ++connections;
        }
        asio::co_spawn(io, serveHttp(*this, std::move(socket), number), asio::detached);
    }
}

asio::awaitable<void> OpSim::Impl::acceptSmtp()
{
    for (;;) {
        tcp::socket socket = co_await smtpAcceptor.async_accept(asio::use_awaitable);
        asio::co_spawn(io, serveSmtp(*this, std::move(socket)), asio::detached);
    }
}

namespace {
void listen(tcp::acceptor& acceptor)
{
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
}
} // namespace

OpSim::OpSim(Options options) : impl_(std::make_unique<Impl>(std::move(options)))
{
    listen(impl_->httpAcceptor);
    asio::co_spawn(impl_->io, impl_->acceptHttp(), asio::detached);
    if (impl_->options.smtp) {
        listen(impl_->smtpAcceptor);
        asio::co_spawn(impl_->io, impl_->acceptSmtp(), asio::detached);
    }
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

OpSim::~OpSim()
{
    impl_->io.stop();
    impl_->thread.join();
}

std::uint16_t OpSim::port() const { return impl_->httpAcceptor.local_endpoint().port(); }
std::uint16_t OpSim::smtpPort() const { return impl_->smtpAcceptor.local_endpoint().port(); }

std::string OpSim::baseUrl() const
{
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + "/";
}

void OpSim::addMethod(const std::string& name, RpcMethod method)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->methods[name] = std::move(method);
}

void OpSim::pushFault(Fault fault)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.push_back(std::move(fault));
}

void OpSim::releaseHeld()
{
    std::promise<void> done;
    asio::post(impl_->io, [this, &done] {
        for (auto* timer : impl_->held)
            timer->cancel();
        done.set_value();
    });
    done.get_future().wait_for(std::chrono::seconds(10));
}

std::size_t OpSim::heldCount() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->heldCount;
}

std::vector<JournalEntry> OpSim::journal() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->journal;
}

void OpSim::clearJournal()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->journal.clear();
}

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
