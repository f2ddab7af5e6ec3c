/*
 * Passes bytes between clients and a loopback port, and can stop the traffic at a chosen request.
 * One thread accepts, and each connection gets its own thread running relay(). Replies are passed
 * on unread; client bytes go through a Parser that finds the request tags and asks countRequest()
 * about each. The counts and the cut rule are shared by all connections and guarded by mutex_.
 */
#include "tests/support/capture/FrameRelay.h"

#include "shared/foundation/Json.h"
#include "shared/ipc/WireFormat.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace capturetest {
namespace {

// Upper limit on each wait, and so on how long a quiet loop takes to notice stop_.
constexpr int kPollMs = 50;

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int connectLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

// Follows the request frames of one connection: tag, length, JSON body and, when the
// body announces "sz", that many raw bytes.
struct FrameRelay::Parser {
    // The step and the fields below outlive a call to feed(), because a read can end anywhere
    // inside a frame or hold several frames.
    enum Step { TAG, LENGTH, BODY, RAW };
    Step step = TAG;
    unsigned char length[Ipc::wire::LENGTH_BYTES] = {};
    std::size_t have = 0;
    // In BODY this is the full body length; in RAW it counts down the bytes still to come.
    std::uint64_t want = 0;
    std::string body;

    // Feeds bytes; returns how many may pass before a request tag that is to be cut
    // (size when none).
    template <class OnTag>
    std::size_t feed(const char* data, std::size_t size, OnTag&& onTag)
    {
        for (std::size_t i = 0; i < size;) {
            switch (step) {
            case TAG: {
                const auto tag = static_cast<std::uint8_t>(data[i]);
                // Stops without consuming the tag: if a whole 20-byte frame precedes it in the
                // buffer, 20 is returned and just that frame may pass.
                if (onTag(tag))
                    return i;
                ++i;
                // A ping is the tag alone, so the next byte is again a tag.
                if (tag != Ipc::wire::PING_TAG) {
                    step = LENGTH;
                    have = 0;
                }
                break;
            }
            case LENGTH:
                length[have++] = static_cast<unsigned char>(data[i++]);
                if (have == Ipc::wire::LENGTH_BYTES) {
                    want = Ipc::wire::decodeLength(length);
                    body.clear();
                    step = want == 0 ? TAG : BODY;
                }
                break;
            case BODY: {
                // Takes no more than the frame still needs: with want 100 and 30 bytes held, a
                // further 90 yield 70, and the other 20 are parsed as what follows.
                const std::size_t take = std::min<std::uint64_t>(want - body.size(), size - i);
                body.append(data + i, take);
                i += take;
                if (body.size() == want) {
                    want = rawSize();
                    step = want == 0 ? TAG : RAW;
                }
                break;
            }
            case RAW: {
                const std::size_t take = std::min<std::uint64_t>(want, size - i);
                want -= take;
                i += take;
                if (want == 0)
                    step = TAG;
                break;
            }
            }
        }
        return size;
    }

    // A body that does not parse, or whose "sz" is absent, not an integer or not positive, counts
    // as having no raw bytes.
    std::uint64_t rawSize() const
    {
        try {
            const json::Object request = json::strToObject(body);
            const json::Value size = request["sz"];
            return size.isInt() && size.asInt() > 0 ? static_cast<std::uint64_t>(size.asInt()) : 0;
        } catch (const std::exception&) {
            return 0;
        }
    }
};

FrameRelay::FrameRelay(std::uint16_t targetPort) : targetPort_(targetPort)
{
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FrameRelay::~FrameRelay()
{
    // Set before joining, since both kinds of loop run until they see it. The acceptor is joined
    // first so that connections_ can no longer grow while it is walked.
    stop_ = true;
    acceptor_.join();
    for (std::thread& connection : connections_)
        connection.join();
}

// Replaces the previous rule but not the counts, which run from the relay's start over all
// connections. With one such request already seen, nth 2 catches the next one and nth 1 never
// matches.
void FrameRelay::cutAt(std::uint8_t tag, int nth)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cutTag_ = tag;
    cutNth_ = nth;
    holdAtCut_ = false;
}

void FrameRelay::holdAt(std::uint8_t tag, int nth)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cutTag_ = tag;
    cutNth_ = nth;
    holdAtCut_ = true;
}

// Includes the request that was cut or held, because counting happens when its tag arrives.
int FrameRelay::seen(std::uint8_t tag) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = seen_.find(tag);
    return it == seen_.end() ? 0 : it->second;
}

bool FrameRelay::countRequest(std::uint8_t tag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int count = ++seen_[tag];
    return tag == cutTag_ && count == cutNth_;
}

void FrameRelay::acceptLoop()
{
    while (!stop_) {
        pollfd ready{listener_.fd(), POLLIN, 0};
        if (::poll(&ready, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Raised before the thread starts and lowered after the client socket is closed, so a
        // connection counts for its whole life.
        ++open_;
        // Only this thread adds; the destructor joins after this loop has ended.
        connections_.emplace_back([this, client] {
            relay(client);
            ::close(client);
            --open_;
        });
    }
}

void FrameRelay::relay(int client)
{
    const int server = connectLoopback(targetPort_);
    // The caller then closes the client socket, so the client sees its connection end.
    if (server < 0)
        return;
    Parser parser;
    char buffer[64 * 1024];
    bool cut = false;
    bool held = false;
    while (!stop_ && !cut) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(fds, 2, kPollMs) <= 0)
            continue;
        // Hang-ups and errors are included so that recv() reports them and the loop ends.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
            if (got <= 0 || !sendAll(client, buffer, static_cast<std::size_t>(got)))
                break;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            if (held)
                continue;  // swallowed: the server never sees it
            const std::size_t size = static_cast<std::size_t>(got);
            const std::size_t pass = parser.feed(buffer, size, [this](std::uint8_t tag) { return countRequest(tag); });
            // When the cut tag is the first byte, pass is 0 and sendAll() succeeds without
            // sending.
            if (!sendAll(server, buffer, pass))
                break;
            if (pass < size) {
                // The cut request and all bytes after it in the buffer are dropped. A cut ends the
                // loop and closes both sockets; a hold keeps them open, with server replies still
                // reaching the client.
                std::lock_guard<std::mutex> lock(mutex_);
                (holdAtCut_ ? held : cut) = true;
                ++cuts_;
            }
        }
    }
    ::close(server);
}

} // namespace capturetest
