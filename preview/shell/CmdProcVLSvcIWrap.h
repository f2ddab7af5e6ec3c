#pragma once

#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <memory>

// The base of the service-command processors whose replies are handled on the
// connection's I/O thread (they reach windows only through the thread-safe calls of
// the progress dialog). A visit that throws is logged and turns into a transit error
// of its command ("IPC Command processing error"), so the procedure's errorInTransit
// still ends the conversation.
class CmdProcVLSvcIWrap : public Ipc::CmdProcessorVLSvcI {
public:
    static constexpr const char* PROCESSING_ERROR = "IPC Command processing error";

    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
    // The procedure's work is over.
    virtual void done() = 0;
};
