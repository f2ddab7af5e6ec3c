#pragma once

#include "tests/support/net/LoopbackPorts.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace capturetest {

// A relay on 127.0.0.1 in front of a command server (the database server or the
// service) that reads the requests' frames as they pass and, on request, cuts a
// connection at a chosen command: the command's first byte never reaches the server
// and both ends see the connection close, as after a broken network. Or it holds a
// connection at a chosen command: nothing from that command on reaches the server,
// the connection stays open until the client closes it, as with a server that hangs.
// Replies pass through unread. Connections after the cut are relayed normally.
class FrameRelay {
public:
    explicit FrameRelay(std::uint16_t targetPort);
    ~FrameRelay();
    FrameRelay(const FrameRelay&) = delete;
    FrameRelay& operator=(const FrameRelay&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    // The nth request (from 1, counted over every connection) with this tag is cut.
    void cutAt(std::uint8_t tag, int nth);
    // The nth request with this tag, and everything after it on that connection, is held.
    void holdAt(std::uint8_t tag, int nth);
    // Requests with this tag that passed (the cut one included).
    int seen(std::uint8_t tag) const;
    // Connections cut or held.
    int cuts() const { return cuts_; }
    // Client connections currently relayed.
    int openConnections() const { return open_; }

private:
    struct Parser;
    void acceptLoop();
    void relay(int client);
    // True when this request tag is the one to cut.
    bool countRequest(std::uint8_t tag);

    std::uint16_t targetPort_;
    testnet::LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> cuts_{0};
    std::atomic<int> open_{0};
    mutable std::mutex mutex_;
    std::map<std::uint8_t, int> seen_;
    std::uint8_t cutTag_ = 0;
    int cutNth_ = 0;
    bool holdAtCut_ = false;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

} // namespace capturetest
