#pragma once

#include "tools/vlopsim/OpSim.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <deque>
#include <fstream>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace vlopsim {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The control listener's number where a site number is expected.
constexpr int kControlSite = -1;

// One of the operator's addresses. The acceptor and the socket set belong to the network
// thread; the rest is guarded by the simulator's mutex.
struct Site {
    explicit Site(asio::io_context& io) : acceptor(io) {}
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
    std::set<tcp::socket*> sockets;  // the site's open connections
    std::deque<Fault> faults;
    bool down = false;
};

// Shared state of the simulator. Members below the mutex are guarded by it; the asio
// objects are used only on the network thread.
struct OpSim::Impl {
    Impl(OpSim& owner, Options opts);

    OpSim& owner;
    Options options;
    Operator op;
    std::optional<asio::ssl::context> tls;  // outlives the connections in io
    // Set before the network thread stops: coroutine frames that the io_context destroys
    // afterwards must not touch the sites, which are gone by then.
    bool stopping = false;
    asio::io_context io;
    std::vector<std::unique_ptr<Site>> sites;
    tcp::acceptor controlAcceptor{io};
    tcp::acceptor smtpAcceptor{io};
    std::list<asio::steady_timer*> held;  // network thread only
    std::thread thread;

    mutable std::mutex mutex;
    std::map<std::string, RpcMethod> methods;
    std::map<std::string, boost::json::object> replies;
    std::vector<JournalEntry> journal;
    std::ofstream journalOut;
    std::map<std::string, std::string> uploads;
    std::map<std::string, std::uint64_t> uploadSizes;
    std::vector<MailRecord> mails;
    std::string smtpTranscript;
    std::uint64_t connections = 0;
    std::size_t heldCount = 0;

    Site& site(int number) const;
    // The first fault of the site's queue that applies: an untargeted one, or one aimed
    // at `target` (a JSON-RPC method or "PUT"; empty matches only untargeted faults).
    std::optional<Fault> takeFault(int site, const std::string& target);
    void record(const JournalEntry& entry);
    // Runs `work` on the network thread and waits for it (at most 10 s).
    void onNetworkThread(const std::function<void()>& work);
    void startAccepting(tcp::acceptor& acceptor, int site);

    asio::awaitable<void> acceptHttp(tcp::acceptor& acceptor, int site);
    asio::awaitable<void> acceptSmtp();
};

asio::awaitable<void> serveHttp(OpSim::Impl& sim, tcp::socket socket, std::uint64_t connection, int site);
asio::awaitable<void> serveSmtp(OpSim::Impl& sim, tcp::socket socket);

// The journal line of the --journal file.
std::string journalLine(const JournalEntry& entry);

} // namespace vlopsim
