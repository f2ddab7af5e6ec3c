/*
 * Picks loopback ports for test servers, and probes or opens sockets on them. The search walks the
 * ports outside the kernel's ephemeral range from a random start, takes a lock file for the
 * candidate, then binds a trial socket to see whether the port is in use. The lock is kept for the
 * life of the process, while the trial socket is closed at once so that the caller can bind the
 * port. The listener goes the other way: it binds port 0 and reads back what the kernel chose.
 */
#include "tests/support/net/LoopbackPorts.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace testnet {

namespace asio = boost::asio;

namespace {

asio::ip::address loopback() { return asio::ip::make_address("127.0.0.1"); }

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

} // namespace

namespace {

// Ports below this one are left to system services.
constexpr int kLowestPort = 10000;

// The kernel's range for sockets bound to port 0.
std::pair<int, int> ephemeralRange()
{
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0, high = 0;
    // A file that cannot be opened fails the read as well, so it ends in the same fallback as a
    // range that makes no sense.
    if (!(in >> low >> high) || low <= 0 || high < low)
        return {32768, 60999};  // the kernel's default
    return {low, high};
}

// The lock files of the ports this process reserved: each stays held until the process
// ends, since a test's servers may run up to then.
class Reservations {
public:
    // The port's lock, taken (no other process holds it); -1 when another process holds it.
    static int take(std::uint16_t port)
    {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vl-test-ports";
        std::error_code ignored;
        // Only the process that really created the folder gets true and sets the mode. The
        // separate chmod is needed because the umask limits the permissions given at creation.
        if (std::filesystem::create_directory(folder, ignored))
            ::chmod(folder.c_str(), 01777);  // shared by the test processes of every user
        // The name holds the port alone, not the socket type, so a port reserved for TCP is not
        // handed out for UDP either.
        const int fd = ::open((folder / std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // flock belongs to the open file, not to the process, so a second open of the same port's
        // file is refused within this process too. That keeps two calls in one test from getting
        // the same port.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        // This is also -1 when the file could not be opened, and the search then passes over the
        // port.
        return fd;
    }
    void keep(int fd)
    {
        std::lock_guard lock(mutex_);
        held_.push_back(fd);
    }

private:
    std::mutex mutex_;
    std::vector<int> held_;  // closed by the process's end, never before
};

Reservations& reservations()
{
    static Reservations all;
    return all;
}

bool bindsNow(int type, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr = loopbackAddress(port);
    // SO_REUSEADDR is not set, so a TCP port with connections still in TIME_WAIT counts as taken.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::uint16_t reservedPort(int type)
{
    const auto [low, high] = ephemeralRange();
    // With the default range 32768-60999 these are 10000-32767 (22768 ports) and 61000-65535 (4536
    // ports), so count is 27304.
    std::vector<std::pair<int, int>> ranges;
    if (low - 1 >= kLowestPort)
        ranges.emplace_back(kLowestPort, low - 1);
    if (high < 65535)
        ranges.emplace_back(high + 1, 65535);
    int count = 0;
    for (const auto& [first, last] : ranges)
        count += last - first + 1;
    if (count == 0)
        throw std::runtime_error("no loopback port outside the system's ephemeral range " + std::to_string(low) + "-" +
                                 std::to_string(high));
    // A random start: test processes starting together try different ports first.
    std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    const int start = static_cast<int>(random() % static_cast<unsigned>(count));
    for (int i = 0; i < count; ++i) {
        int index = (start + i) % count;
        int port = 0;
        // Maps an index over all ranges to a port. With the default ranges, index 22770 is past
        // the first range, becomes 22770 - 22768 = 2, and gives port 61002.
        for (const auto& [first, last] : ranges) {
            if (index <= last - first) {
                port = first + index;
                break;
            }
            index -= last - first + 1;
        }
        const auto candidate = static_cast<std::uint16_t>(port);
        const int lock = Reservations::take(candidate);
        if (lock < 0)
            continue;
        // A port that was locked but cannot be bound is in use by something that does not take
        // these locks, so its lock is given back and the search goes on.
        if (bindsNow(type, candidate)) {
            reservations().keep(lock);
            return candidate;
        }
        ::close(lock);
    }
    throw std::runtime_error("no free loopback port outside the system's ephemeral range");
}

} // namespace

std::uint16_t freeTcpPort() { return reservedPort(SOCK_STREAM); }

std::uint16_t freeUdpPort() { return reservedPort(SOCK_DGRAM); }

bool accepts(std::uint16_t port)
{
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    // The probe is a real connection: the server sees it open and then close without data when the
    // socket goes out of scope.
    socket.connect({loopback(), port}, ec);
    return !ec;
}

LoopbackListener::LoopbackListener(int backlog)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopbackAddress(0);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The chain above stops at the first failing call, so errno is that call's; it is copied
        // before close can change it.
        const std::string reason = std::strerror(errno);
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here.
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("cannot listen on 127.0.0.1: " + reason);
    }
    port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() { ::close(fd_); }

} // namespace testnet
