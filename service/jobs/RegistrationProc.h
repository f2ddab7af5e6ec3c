#pragma once

#include "service/core/DBProxies.h"
#include "service/jobs/UpdateDBCfgProc.h"
#include "servicelib/commands/RegistrationCmds.h"

#include <atomic>
#include <memory>
#include <string>

namespace Ipc {
class Listener;
}

namespace VLSvc {

class Config;

// Serves one Register command: enrols a user ("register_user": the user's App part made
// when missing, the Reg part written) or the service node ("register_svc": the new node
// identity and the server's settings stored in the service record, a restart requested,
// and for the desktop program's request the account's configuration tree stored before
// the answer). The command server keeps the command pending until finish, so a restart
// after a service enrolment waits until the tree is stored.
class RegistrationProc : public UpdateDBCfgProc {
public:
    static constexpr std::int64_t NEEDS_ACCOUNT_CODE = -29905;

    RegistrationProc(Ipc::Listener& listener, std::shared_ptr<Ipc::Register> cmd, DBProxies::HProxy handle);

    // Runs the request on the calling (command server) thread; the operator calls block it.
    void start();

    using UpdateDBCfgProc::visit;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;
    void visit(Ipc::DB::SetCfgPart& cmd) override;
    void visit(Ipc::DB::GetCfgPart& cmd) override;

protected:
    void onIdsLoaded() override;
    void onDone(std::string text) override;

private:
    bool registerUser(std::string& error, bool& answered);
    bool registerService(std::string& error, bool& answered);
    bool tryRegisterService();
    // Prepares the thread's internet client and runs the call on a site chosen at random,
    // then once on the other when the first did not answer; a failure finishes the request.
    bool callOperator(bool (RegistrationProc::*call)(std::string& error, bool& answered));
    // Answers the client once; later calls are ignored.
    void finish(bool ok, const std::string& message);

    Ipc::Listener& listener_;
    Config& cfg_;
    std::shared_ptr<Ipc::Register> cmdPtr_;
    Ipc::Register& cmd_;
    DBProxies::HProxy ownHandle_;
    bool secondSite_ = false;
    bool serviceRegistration_ = false;
    json::Array tree_;
    std::atomic<bool> finished_{false};
};

} // namespace VLSvc
