/*
 * Narrows the transport's generic processor to the service one at run time, before a command is
 * visited.
 */
#include "servicelib/commands/CmdVLSvcBase.h"

#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <stdexcept>

namespace Ipc {

CmdVLSvcBase::CmdVLSvcBase(unsigned char tag, std::shared_ptr<CmdProcessorI> processor)
    : JsonCmdBase(tag, std::move(processor))
{
}

CmdVLSvcBase::CmdVLSvcBase(const CmdVLSvcBase& other) : JsonCmdBase(other) {}

CmdVLSvcBase::CmdVLSvcBase(CmdVLSvcBase&& other) : JsonCmdBase(other) {}

void CmdVLSvcBase::accept(CmdProcessorI& processor)
{
    auto* svc = dynamic_cast<CmdProcessorVLSvcI*>(&processor);
    if (!svc)
        throw std::runtime_error(UNEXPECTED_ERROR);
    // *svc has the narrower type, so overload resolution picks the typed virtual accept and not
    // this function again.
    accept(*svc);
}

} // namespace Ipc
