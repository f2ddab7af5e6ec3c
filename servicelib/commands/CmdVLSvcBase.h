#pragma once

#include "shared/ipc/JsonCmdBase.h"

#include <memory>

namespace Ipc {

class CmdProcessorVLSvcI;

// The base of every service command: the JSON command of the transport whose processor
// is a CmdProcessorVLSvcI. A concrete command gives name() and the typed accept(), which
// calls the visit of its own class; reqTimeoutId() and the (de)serialisers where it
// carries something.
class CmdVLSvcBase : public JsonCmdBase {
public:
    // The text of every failed visit and of a command handed to a foreign processor.
    static constexpr const char* UNEXPECTED_ERROR = "Unexpected and unspecified Error!!! Please contact custom support";

    // Forwards to the typed accept. A processor that is not a CmdProcessorVLSvcI throws
    // std::runtime_error(UNEXPECTED_ERROR) instead of being visited as one.
    void accept(CmdProcessorI& processor) final;
    virtual void accept(CmdProcessorVLSvcI& processor) = 0;

protected:
    CmdVLSvcBase(unsigned char tag, std::shared_ptr<CmdProcessorI> processor);
    CmdVLSvcBase(const CmdVLSvcBase& other);
    // The transport's bases are not movable; a move copies them (the command's own
    // fields are moved by the derived class).
    CmdVLSvcBase(CmdVLSvcBase&& other);
};

} // namespace Ipc
