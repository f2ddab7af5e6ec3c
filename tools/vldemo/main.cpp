// vldemo: a command-line client of the service's commands, for development and for the
// run command.
//
//   vldemo [--host H] --port P set-operator URL URL2
//       Points the service at the operator's two sites: reads the service's settings
//       (GetSvcCfg), sends them back with the two addresses (SetSvcCfg; the service
//       stores them and restarts), then waits until the restarted service reports them.
//   vldemo [--host H] --port P registered
//       Prints whether the service is enrolled with the operator (SvcRegistered).
//
// Exit code 0 when the command went well, 1 when it failed (the reason on standard
// error), 2 for a usage error.
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "tools/vldemo/SvcCall.h"

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* USAGE = "usage: vldemo [--host H] --port P set-operator URL URL2\n"
                              "       vldemo [--host H] --port P registered\n";
constexpr auto RESTART_LIMIT = std::chrono::seconds(30);

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

json::Object svcSettings(Ipc::SvcProxy& proxy)
{
    auto call = std::make_shared<vldemo::SvcCall>();
    auto cmd = std::make_shared<Ipc::GetSvcCfg>(call, false);
    if (const std::string failure = call->run(proxy, cmd); !failure.empty())
        throw Failure("reading the service's settings failed: " + failure);
    return cmd->resp();
}

bool usesSites(const json::Object& settings, const std::string& url, const std::string& url2)
{
    const json::Object inet = settings["inet"].asObjectSafe();
    return inet["SrvURL"].asStringSafe() == url && inet["SrvURL2"].asStringSafe() == url2;
}

void setOperator(Ipc::SvcProxy& proxy, const std::string& url, const std::string& url2)
{
    json::Object settings = svcSettings(proxy);
    json::Object inet = settings["inet"].asObjectSafe();
    inet["SrvURL"] = url;
    inet["SrvURL2"] = url2;
    settings["inet"] = inet;
    auto call = std::make_shared<vldemo::SvcCall>();
    if (const std::string failure = call->run(proxy, std::make_shared<Ipc::SetSvcCfg>(call, settings, false));
        !failure.empty())
        throw Failure("sending the service's settings failed: " + failure);
    std::cout << "The service took the operator's sites " << url << " and " << url2 << "; it restarts." << std::endl;

    // Commands sent during the restart are answered after it.
    const auto deadline = std::chrono::steady_clock::now() + RESTART_LIMIT;
    while (!usesSites(svcSettings(proxy), url, url2)) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw Failure("the restarted service does not report the new sites");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::cout << "The restarted service uses them." << std::endl;
}

void registered(Ipc::SvcProxy& proxy)
{
    auto call = std::make_shared<vldemo::SvcCall>();
    auto cmd = std::make_shared<Ipc::SvcRegistered>(call);
    if (const std::string failure = call->run(proxy, cmd); !failure.empty())
        throw Failure("asking the service failed: " + failure);
    std::cout << "registered: " << (cmd->resp() ? "true" : "false") << std::endl;
}

} // namespace

int main(int argc, char* argv[])
{
    std::string host = "127.0.0.1";
    std::string port;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--host" || arg == "--port") && i + 1 < argc)
            (arg == "--host" ? host : port) = argv[++i];
        else
            words.push_back(arg);
    }
    const bool setOp = words.size() == 3 && words[0] == "set-operator";
    const bool reg = words.size() == 1 && words[0] == "registered";
    if (port.empty() || (!setOp && !reg)) {
        std::cerr << USAGE;
        return 2;
    }
    try {
        Ipc::SvcProxy proxy(Ipc::HostPort(host, port), Ipc::Timeouts());
        if (setOp)
            setOperator(proxy, words[1], words[2]);
        else
            registered(proxy);
    } catch (const std::exception& e) {
        std::cerr << "vldemo: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
