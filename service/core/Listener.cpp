/*
 * Receives the clients' commands and holds on to those that arrive during a restart. The stub
 * creates a command by its tag through createCmd(); dispatch() then runs it through process(), or
 * queues it while a stop is requested. The next start() replays the queue and clears the request
 * if the service is running. A pending counter covers the work in progress, and waitStopped()
 * blocks until it is 0. Answers go out through stub_, so start() must have run before anything is
 * answered.
 */
#include "service/core/Listener.h"

#include "service/core/Config.h"
#include "service/core/DiscoverySvc.h"
#include "service/core/Svc.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/MailingCmds.h"
#include "servicelib/commands/PartCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "servicelib/commands/SendLogs.h"
#include "servicelib/commands/ServiceCmds.h"
#include "shared/ipc/IpcLog.h"
#include "shared/ipc/PingPong.h"
#include "shared/ipc/SvcStub.h"

#include <chrono>

namespace Ipc {

namespace {
constexpr auto WAIT_STEP = std::chrono::milliseconds(111);
const char* const PROCESSING_ERROR = "Terminating client connection due to processing error";
} // namespace

Listener::Listener(VLSvc::Svc& svc, DiscoveryOptions discoveryIpv4, DiscoveryOptions discoveryIpv6)
    : svc_(svc), discoveryIpv4_(std::move(discoveryIpv4)), discoveryIpv6_(std::move(discoveryIpv6))
{
}

Listener::~Listener() { shutdown(); }

template <class Cmd>
std::shared_ptr<CmdI> Listener::make()
{
    return std::make_shared<Cmd>(shared_from_this());
}

// The stub calls this through the factory given to it in start(). Apart from the ping, which is
// built with nullptr, each command gets this listener as its processor; that needs
// shared_from_this(), so the listener must be owned by a shared_ptr.
std::shared_ptr<CmdI> Listener::createCmd(std::uint8_t tag)
{
    switch (tag) {
    case wire::PING_TAG:
        return std::make_shared<PingPong>(nullptr);
    case GetAppCfg::TAG: return make<GetAppCfg>();
    case GetRegCfg::TAG: return make<GetRegCfg>();
    case GetInetCfg::TAG: return make<GetInetCfg>();
    case GetPresetsCfg::TAG: return make<GetPresetsCfg>();
    case GetProfilesCfg::TAG: return make<GetProfilesCfg>();
    case GetPOCfg::TAG: return make<GetPOCfg>();
    case GetDepsCfg::TAG: return make<GetDepsCfg>();
    case SetAppCfg::TAG: return make<SetAppCfg>();
    case SetRegCfg::TAG: return make<SetRegCfg>();
    case SetInetCfg::TAG: return make<SetInetCfg>();
    case SetPresetsCfg::TAG: return make<SetPresetsCfg>();
    case SetProfilesCfg::TAG: return make<SetProfilesCfg>();
    case SetPOCfg::TAG: return make<SetPOCfg>();
    case SetDepsCfg::TAG: return make<SetDepsCfg>();
    case RemoveCfgNode::TAG: return make<RemoveCfgNode>();
    case CfgIdsForUser::TAG: return make<CfgIdsForUser>();
    case CfgIdsTree::TAG: return make<CfgIdsTree>();
    case UploadQueued::TAG: return make<UploadQueued>();
    case UpdateStatus::TAG: return make<UpdateStatus>();
    case UpdateCfg::TAG: return make<UpdateCfg>();
    case Register::TAG: return make<Register>();
    case PriceEst::TAG: return make<PriceEst>();
    case ProcessPack::TAG: return make<ProcessPack>();
    case GetSvcCfg::TAG: return make<GetSvcCfg>();
    case SetSvcCfg::TAG: return make<SetSvcCfg>();
    case OpsDeskIdsList::TAG: return make<OpsDeskIdsList>();
    case ControlSrvChanger::TAG: return make<ControlSrvChanger>();
    case SmtpTest::TAG: return make<SmtpTest>();
    case GenRegCode::TAG: return make<GenRegCode>();
    case CreateCfgNode::TAG: return make<CreateCfgNode>();
    case SendLogs::TAG: {
        // Refused from the announced size, before the bytes are read.
        auto cmd = std::make_shared<SendLogs>(shared_from_this());
        // The limit comes from the configuration of the latest start(), so a restart changes it
        // for commands created afterwards.
        cmd->setSizeLimit(maxClientLogsBytes_.load());
        return cmd;
    }
    case AutoDBCleanup::TAG: return make<AutoDBCleanup>();
    case SvcRegistered::TAG: return make<SvcRegistered>();
    default:
        // GuiFwd (28) is local to a client and never sent. The tag is written as a
        // number: a raw byte would put control characters into the log.
        detail::logLine(LogPriority::Error, "Ipc attempt to generate command with unknown tag: ",
                        static_cast<unsigned>(tag));
        return nullptr;
    }
}

void Listener::dispatch(std::shared_ptr<CmdI> cmd)
{
    // Counted before the flag is read: a tear-down that sets the flag right after the
    // test below still waits for this command instead of finding the counter at 0.
    PendingHold arriving(*this);
    if (!stopRequested()) {
        process(cmd);
        return;
    }
    std::unique_lock lock(queueMutex_);
    // Tested again because start() holds this mutex while it replays the queue and clears the
    // request. A command that saw the request above may get the mutex only after that; queued
    // then, it would lie there until the next start. The mutex is released before the command
    // runs.
    if (!stopRequested()) {
        lock.unlock();
        process(cmd);
        return;
    }
    detail::trace("Command ", cmd->name(), " received while service is restarting");
    queue_.push_back(std::move(cmd));
}

// Exceptions from the visit end here and become a transfer error. Their text goes to the log only;
// onTransferError gets the fixed message.
void Listener::process(const std::shared_ptr<CmdI>& cmd)
{
    PendingHold hold(*this);
    try {
        cmd->accept(*this);
    } catch (const std::exception& e) {
        detail::logLine(LogPriority::Warning, "Ipc request processing failed. ", e.what());
        cmd->onTransferError(PROCESSING_ERROR);
    } catch (...) {
        detail::logLine(LogPriority::Warning, "Ipc request processing failed. unknown error");
        cmd->onTransferError(PROCESSING_ERROR);
    }
}

bool Listener::errorInTransit(std::shared_ptr<CmdI> cmd, const std::string& text)
{
    detail::logLine(LogPriority::Warning, "Ipc ", cmd->name(), " request transmission failure! ", text);
    return false;
}

void Listener::answer(CmdI& cmd)
{
    stub_->onRespReady(cmd.shared_from_this());
}

// Unlike answer(), this also takes one off the pending counter, so it needs an earlier
// incrPending() for the same command.
void Listener::onRespReady(const std::shared_ptr<CmdI>& cmd)
{
    stub_->onRespReady(cmd);
    decrPending();
}

void Listener::incrPending() { pending_.fetch_add(1); }

void Listener::decrPending()
{
    // A plain subtraction at 0 would wrap to 4294967295 and keep waitStopped() waiting. A failed
    // exchange reloads count, so each retry tests for 0 again before subtracting.
    std::uint32_t count = pending_.load();
    do {
        if (count == 0) {
            detail::logLine(LogPriority::Error, "Listener decrPending counter already on 0");
            return;
        }
    } while (!pending_.compare_exchange_weak(count, count - 1));
    // Going from 2 to 1 wakes nobody; only the step from 1 to 0 does. Taking the mutex keeps the
    // notification from falling between a waiter's test of the counter and its sleep, where it
    // would be lost.
    if (count == 1) {
        std::lock_guard lock(pendingMutex_);
        pendingCv_.notify_all();
    }
}

void Listener::waitStopped()
{
    std::unique_lock lock(pendingMutex_);
    // There is no overall time limit: the counter is read again after each notification or 111 ms,
    // until it is 0.
    while (pending_.load() != 0)
        pendingCv_.wait_for(lock, WAIT_STEP);
}

void Listener::terminateQueued(const std::string& reason)
{
    // The queue is emptied under the mutex, but the commands are reported and released outside it.
    std::deque<std::shared_ptr<CmdI>> dropped;
    {
        std::lock_guard lock(queueMutex_);
        dropped.swap(queue_);
    }
    for (const auto& cmd : dropped)
        errorInTransit(cmd, "Terminating client connection. " + reason);
}

void Listener::start()
{
    const VLSvc::Config& cfg = svc_.config();
    maxClientLogsBytes_ = cfg.maxClientLogsBytes;
    // With the same port and IP mode the server lives on through a restart, and the queued
    // commands are kept for the replay below.
    if (cfg.ipcPort != port_ || cfg.forceIP4 != ipv4Only_) {
        if (stub_) {
            // The responder and the held commands (with their connections) belong to the
            // server's event loop: they go before it does.
            discovery_.reset();
            terminateQueued("Svc restarting");
            stub_.reset();
        }
        port_ = cfg.ipcPort;
        ipv4Only_ = cfg.forceIP4;
    }
    if (!stub_) {
        // The stub belongs to this listener, so a shared_ptr in its factory would form a cycle and
        // keep both alive. With a weak_ptr the factory returns nullptr once the listener is gone.
        auto weak = std::weak_ptr<Listener>(std::static_pointer_cast<Listener>(shared_from_this()));
        stub_ = std::make_unique<SvcStub>(
            port_, ipv4Only_,
            [weak](std::uint8_t tag) -> std::shared_ptr<CmdI> {
                auto self = weak.lock();
                return self ? self->createCmd(tag) : nullptr;
            },
            cfg.connectionMaxIdleTime);
        // Commands are answered through stub_: it is set before the first can arrive.
        stub_->start();
        detail::logLine(LogPriority::Info, "Listening for service commands on port ", stub_->port());
    }
    if (cfg.disableDiscovery)
        discovery_.reset();
    else if (!discovery_)
        startDiscovery(ipv4Only_, port_);

    // Held until the stop request has been dealt with, so that dispatch() cannot queue a command
    // between the replay and the clearing of the request.
    std::lock_guard lock(queueMutex_);
    if (!queue_.empty()) {
        // Keeps the counter above 0 across the whole replay, so waitStopped() cannot return
        // between two commands.
        PendingHold hold(*this);
        detail::logLine(LogPriority::Info, queue_.size(),
                        " command(s) received while service was restarting. Executing them now.");
        // Commands dispatched meanwhile wait for the mutex and run after these.
        for (const auto& cmd : queue_)
            process(cmd);
        queue_.clear();
    }
    // Unless a replayed command (or anyone else) asked for a stop or restart meanwhile.
    svc_.ifRunning([this] { clearStopRequest(); });
    ++starts_;
}

void Listener::startDiscovery(bool ipv4Only, std::uint16_t port)
{
    discovery_ = std::make_unique<DiscoverySvc>(stub_->asio_svc(), ipv4Only, port,
                                                ipv4Only ? discoveryIpv4_ : discoveryIpv6_);
    // When the IPv6 socket does not open, IPv4 is tried once. If that fails too, discovery_ holds
    // a closed responder and discoveryOpen() returns false.
    if (!discovery_->isOpen() && !ipv4Only) {
        discovery_.reset();
        discovery_ = std::make_unique<DiscoverySvc>(stub_->asio_svc(), true, port, discoveryIpv4_);
    }
}

// The responder runs on the stub's event loop and therefore goes before it. A second call, as from
// the destructor after an explicit shutdown, finds an empty queue and null pointers and does
// nothing more.
void Listener::shutdown()
{
    terminateQueued("Svc shutting down");
    discovery_.reset();
    stub_.reset();
}

std::uint16_t Listener::port() const { return stub_ ? stub_->port() : 0; }

bool Listener::discoveryOpen() const { return discovery_ && discovery_->isOpen(); }

} // namespace Ipc
