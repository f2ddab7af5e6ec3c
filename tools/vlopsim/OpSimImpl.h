#pragma once

#include "tools/vlopsim/OpSim.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace vlopsim {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Shared state of the simulator. Members below the mutex are guarded by it; the asio
// objects are used only on the network thread.
struct OpSim::Impl {
    explicit Impl(Options opts);

    Options options;
    std::optional<asio::ssl::context> tls;  // outlives the connections in io
    asio::io_context io;
    tcp::acceptor httpAcceptor{io};
    tcp::acceptor smtpAcceptor{io};
    std::list<asio::steady_timer*> held;  // network thread only
    std::thread thread;

    mutable std::mutex mutex;
    std::map<std::string, RpcMethod> methods;
    std::deque<Fault> faults;
    std::vector<JournalEntry> journal;
    std::map<std::string, std::string> uploads;
    std::map<std::string, std::uint64_t> uploadSizes;
    std::vector<MailRecord> mails;
    std::string smtpTranscript;
    std::uint64_t connections = 0;
    std::size_t heldCount = 0;

    std::optional<Fault> takeFault();

    asio::awaitable<void> acceptHttp();
    asio::awaitable<void> acceptSmtp();
};

asio::awaitable<void> serveHttp(OpSim::Impl& sim, tcp::socket socket, std::uint64_t connection);
asio::awaitable<void> serveSmtp(OpSim::Impl& sim, tcp::socket socket);

} // namespace vlopsim
