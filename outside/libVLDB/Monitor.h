#pragma once

#include "outside/libVLDB/ProgressCmds.h"

#include <string>
#include <vector>

namespace Ipc::DB {

// A change monitor of one database: a progress stream that stays open while the
// client listens, on a connection of its own. Request {"n": database}.
//
// Each message is a progress message whose percentage tells its kind:
//   NO_CHANGE (0): the stream opened, or a keep-alive ping; no text;
//   CHANGE (1): a committed change of a mailing, the text built by the server with
//               addFolderToRespMsg: the mailing id, then "\n" and a JSON array of the
//               folder words the change touched (packId and folders read it back);
//   RESTORE (2): the database was restored; no text.
// The server pings every KEEPALIVE_TIMEOUT seconds without changes, well inside the
// client's file deadline (Timeouts::File, 71 s by default), so a quiet database does
// not look like a dead connection.
class Monitor : public ProgressCmdDBBase {
public:
    static constexpr unsigned char TAG = 22;
    static constexpr int NO_CHANGE = 0;
    static constexpr int CHANGE = 1;
    static constexpr int RESTORE = 2;
    static constexpr long KEEPALIVE_TIMEOUT = 30;  // seconds

    Monitor(std::shared_ptr<CmdProcessorI> processor, std::string dbName);
    explicit Monitor(std::shared_ptr<CmdProcessorI> processor);

    const char* name() const override { return "Monitor"; }
    void accept(CmdProcessorI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    std::shared_ptr<ProgressCmdDBBase> clone() const override;

    const std::string& dbName() const noexcept { return dbName_; }

    // Server: opens the stream (its first message, written as the normal response).
    void onStart();
    // Server, any thread: type CHANGE with the change text, or RESTORE.
    void onChange(int type, const std::string& text);
    // Server, any thread: a keep-alive message.
    void ping();

    // Appends a folder word to a change text that begins with the mailing id; empty
    // words and words already named are not added again.
    static void addFolderToRespMsg(std::string& msg, const std::string& folder);
    // The mailing id of a change text.
    static std::string packId(const std::string& msg);
    // The folder words of a change text; empty when it names none or does not parse.
    static std::vector<std::string> folders(const std::string& msg);

private:
    Monitor(const Monitor& other) = default;

    std::string dbName_;
};

} // namespace Ipc::DB
