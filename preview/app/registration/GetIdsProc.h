#pragma once

#include "preview/shell/CmdProcVLSvcIWrap.h"
#include "preview/shell/ProgressReports.h"
#include "servicelib/commands/CfgCmds.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The configuration nodes the user may register under, asked for under a progress
// dialog. The reply and its failure run on the connection's I/O thread and end the
// progress dialog through its handle; the caller reads the list once the dialog's modal
// loop has ended.
class GetIdsProc : public CmdProcVLSvcIWrap {
public:
    static constexpr const char* FAILED = "User registration failed to get cfg ids. ";
    static constexpr const char* READ_ERROR = "Error reading configuration";

    explicit GetIdsProc(ProgressHandle progress) : progress_(std::move(progress)) {}

    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(Ipc::CfgIdsForUser& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;
    void done() override {}

    // The list that arrived; nothing after an error or before the reply.
    std::optional<std::vector<Ipc::CfgIdsForUser::IdData>> takeIds();

private:
    std::mutex mutex_;
    ProgressHandle progress_;
    std::optional<std::vector<Ipc::CfgIdsForUser::IdData>> ids_;
};
