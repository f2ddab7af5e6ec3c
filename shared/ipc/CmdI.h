#pragma once

#include "shared/ipc/Timeouts.h"
#include "shared/ipc/WireFormat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Ipc {

class CmdI;
class PingPong;
class Socket;

// The receiver of finished commands. Every program implements it; the command sets
// derive their processor interfaces from it with one visit overload per command.
class CmdProcessorI : public std::enable_shared_from_this<CmdProcessorI> {
public:
    // The exchange is complete (client: the response was read; server: the request was
    // read and the processor now owes onRespReady). Must not throw.
    virtual void dispatch(std::shared_ptr<CmdI> cmd) = 0;
    // The command failed in transit; text is "<name> request failed. <reason>". Called
    // at most once per command. The result is ignored by the transport.
    virtual bool errorInTransit(std::shared_ptr<CmdI> cmd, const std::string& text);
    virtual void visit(PingPong& ping);
    virtual ~CmdProcessorI() = default;
};

// The transport end through which a command moves its bytes and reports progress.
// SvcProxy (client) and SvcStub (server) implement it.
//
// Contract: the broker binds a command (init4Transfer) before its first byte; never
// moves bytes of two commands of one connection in the same direction at once;
// sendRaw/readRaw move exactly count bytes and then run done, or, on failure, call the
// command's onTransferError instead of done. The bytes stay owned by the command (or
// by done) until done ran.
class CmdBrokerI {
public:
    using Done = std::function<void()>;

    // The command failed; the broker drops it and treats the connection as broken.
    virtual void onError(const std::shared_ptr<CmdI>& cmd) = 0;
    // Client: the request is written. Server: the request is read and taken.
    virtual void onOneDirectionDone(const std::shared_ptr<CmdI>& cmd) = 0;
    // Client: the response is read and taken. Server: the response is written.
    virtual void onDone(const std::shared_ptr<CmdI>& cmd) = 0;
    virtual void sendRaw(const std::shared_ptr<CmdI>& cmd, const void* data, std::size_t count, Done done) = 0;
    virtual void readRaw(const std::shared_ptr<CmdI>& cmd, void* data, std::size_t count, Done done) = 0;
    // Asked first by a command that failed: true when the broker takes the report over
    // and repeats it later on its own thread (the command then reports nothing now).
    virtual bool deferTransferError(const std::shared_ptr<CmdI>&, const std::string&) { return false; }
    virtual ~CmdBrokerI() = default;
};

// A command: its request and its response, how both are framed, and who receives it
// when the exchange is over. Always owned by std::shared_ptr (every transfer step
// keeps a reference to itself). A command travels once: it is never retried.
class CmdI : public std::enable_shared_from_this<CmdI> {
public:
    static constexpr std::size_t TAG_BYTE_SZ = wire::TAG_BYTES;
    static constexpr std::size_t SIZE_BYTE_SZ = wire::LENGTH_BYTES;

    // Copies tag, connection, start time, processor and broker; the copy has its own
    // shared-self bookkeeping.
    CmdI(const CmdI& other);
    CmdI& operator=(const CmdI&) = delete;
    virtual ~CmdI();

    // The command's name for log lines and error texts.
    virtual const char* name() const = 0;
    virtual Timeouts::TimeoutId reqTimeoutId() const { return Timeouts::Default; }
    // Reports a failure in transit: the broker's onError, then the processor's
    // errorInTransit with "<name> request failed. <reason>". Only the first report of
    // a command reaches them; later ones (and one without a bound broker) only trace.
    virtual void onTransferError(std::string reason);
    // Client: writes the whole request, tag byte first; here the tag is all of it.
    virtual void sendReq();
    // Server: reads what follows the tag (which the server read to make the
    // command); here nothing.
    virtual void readReq();
    virtual void sendResp() = 0;
    virtual void readResp() = 0;
    // Calls the processor's visit overload for the concrete class.
    virtual void accept(CmdProcessorI& processor) = 0;
    // True makes the client write its next request only after this reply arrived.
    virtual bool sendNextReqAfterDone() const { return false; }

    // Binds the command to a connection and a broker and stamps its start time.
    void init4Transfer(std::shared_ptr<Socket> socket, CmdBrokerI& broker);
    // Drops connection and broker (the start time stays).
    void uninitTransfer();

    bool canTransmit() const noexcept { return broker_ != nullptr; }
    bool hasProcessor() const noexcept { return static_cast<bool>(processor_); }
    bool isTagged(std::uint8_t tag) const noexcept { return tag_ == tag; }
    const std::uint8_t& tag() const noexcept { return tag_; }
    std::int64_t tStart() const noexcept { return tStart_; }
    // Only for a command that has a processor.
    std::shared_ptr<CmdProcessorI>& processor() { return processor_; }
    // Only while bound.
    Socket& socket() { return *socket_; }
    std::shared_ptr<Socket> pSocket() const { return socket_; }

protected:
    CmdI(unsigned char tag, std::shared_ptr<CmdProcessorI> processor);
    CmdBrokerI& broker() { return *broker_; }
    // Marks the command failed; true for the first call only.
    bool markFailed() noexcept { return !failed_.exchange(true); }

private:
    std::uint8_t tag_;
    std::shared_ptr<Socket> socket_;
    std::int64_t tStart_ = 0;
    std::shared_ptr<CmdProcessorI> processor_;
    CmdBrokerI* broker_ = nullptr;
    std::atomic<bool> failed_{false};
};

} // namespace Ipc
