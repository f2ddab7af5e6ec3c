/*
 * Implements what commands have in common: the binding to a connection and broker, the default
 * transfer of a request that is only a tag byte, and the report of a failure. init4Transfer has to
 * come before sendReq or readReq, which use the broker unchecked; after uninitTransfer a failure
 * is only traced.
 */
#include "shared/ipc/CmdI.h"

#include "shared/ipc/Clock.h"
#include "shared/ipc/IpcLog.h"
#include "shared/ipc/Socket.h"

namespace Ipc {

bool CmdProcessorI::errorInTransit(std::shared_ptr<CmdI>, const std::string&) { return false; }

void CmdProcessorI::visit(PingPong&) {}

CmdI::CmdI(unsigned char tag, std::shared_ptr<CmdProcessorI> processor)
    : tag_(tag), processor_(std::move(processor))
{
}

// failed_ is not copied: a copy of a failed command can still report a failure of its own.
CmdI::CmdI(const CmdI& other)
    : std::enable_shared_from_this<CmdI>(other),
      tag_(other.tag_),
      socket_(other.socket_),
      tStart_(other.tStart_),
      processor_(other.processor_),
      broker_(other.broker_)
{
}

CmdI::~CmdI() = default;

void CmdI::init4Transfer(std::shared_ptr<Socket> socket, CmdBrokerI& broker)
{
    socket_ = std::move(socket);
    broker_ = &broker;
    tStart_ = systemSeconds();
}

void CmdI::uninitTransfer()
{
    socket_.reset();
    broker_ = nullptr;
}

void CmdI::sendReq()
{
    auto self = shared_from_this();
    // The lambda holds self, so the command and the tag_ byte being sent stay alive until done has
    // run.
    broker().sendRaw(self, &tag_, TAG_BYTE_SZ, [this, self] { broker().onOneDirectionDone(self); });
}

void CmdI::readReq()
{
    auto self = shared_from_this();
    broker().onOneDirectionDone(self);
}

void CmdI::onTransferError(std::string reason)
{
    auto self = shared_from_this();
    CmdBrokerI* broker = broker_;
    // Asked before markFailed, so that the report the broker repeats later still counts as the
    // first one.
    if (broker && !failed_.load() && broker->deferTransferError(self, reason))
        return;
    // A command whose transfer already failed (a late completion of a transfer that
    // was in flight when the connection broke) must not be reported a second time.
    if (!broker || !markFailed()) {
        detail::trace("Ipc ", name(),
                      " ended with transfer failure, but no broker is available to notify (probably connection was reset). ");
        return;
    }
    try {
        // The broker hears of the failure before the processor; if onError throws, the processor
        // is not told.
        broker->onError(self);
        if (processor_)
            processor_->errorInTransit(self, std::string(name()) + " request failed. " + reason);
    } catch (const std::exception& e) {
        detail::logLine(LogPriority::Error, "Exception while reporting transfer error. ", e.what());
    } catch (...) {
        detail::logLine(LogPriority::Error, "Exception while reporting transfer error. unknown exception");
    }
}

} // namespace Ipc
