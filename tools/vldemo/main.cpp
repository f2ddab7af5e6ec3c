// vldemo: a command-line client of the service's commands, for development and for the
// run command.
//
//   vldemo [--host H] --port P set-operator URL URL2
//       Points the service at the operator's two sites: reads the service's settings
//       (GetSvcCfg), sends them back with the two addresses (SetSvcCfg; the service
//       stores them and restarts), then waits until the restarted service reports them.
//   vldemo [--host H] --port P registered
//       Prints whether the service is enrolled with the operator (SvcRegistered).
//   vldemo [--host H] --port P register CODE
//       Enrols the service node with the operator with the enrolment code (Register);
//       the service stores the account's configuration tree and restarts. Waits until
//       the restarted service reports itself enrolled.
//   vldemo [--host H] --port P tree
//       Prints the configuration tree the service holds (CfgIdsTree).
//   vldemo [--host H] --port P seed-cfg FIXTURE.json
//       Enrols the service without the operator when the fixture asks for it, then
//       stores the fixture's configuration parts and reads them back (see SeedCfg.h).
//   vldemo seed-mailing --db HOST:PORT --name DB --owner ID [--pages N | --page FILE ...]
//       Stores a mailing of one letters document in the database as the printing side
//       leaves it for upload (folder "upload", status -3), owned by the user
//       configuration id; its pages are N generated pages (default 3) or the files given,
//       stored unchanged. Prints {"id": ...}.
//   vldemo seed-mailing --db HOST:PORT --name DB --owner ID --mailings FILE.json
//       Stores the mailings the file describes (folders, statuses, times, letters with
//       pages drawn by emfgen; see SeedMailings.h), owned by the user configuration id.
//       A bad entry is refused by its index before anything is stored. Prints one
//       {"id": ...} line per mailing, in the file's order.
//   vldemo show-mailing --db HOST:PORT --name DB --id ID
//       Prints {"id", "folder", "status", "status_text", "pages", "title", "time",
//       "submit_time", "received_time", "email", "letters"} of the stored mailing.
//   vldemo [--host H] --port P upload-queued --db HOST:PORT --name DB
//       Tells the service that mailings wait for upload in the database (UploadQueued).
//   vldemo [--host H] --port P update-status --db HOST:PORT --name DB
//       Asks the service to bring the database's mailing statuses from the operator
//       (UpdateStatus); prints the service's answer.
//   vldemo [--host H] --port P road --db HOST:PORT --name DB --owner ID
//       The main road of one mailing: stores a 3-page mailing, submits it with
//       upload-queued, waits until the service has uploaded it (status -1, or already
//       the operator's status), asks for a status update and waits until the operator's
//       status is there (status 3 "Accepted", folder "submit"). Prints every step.
//   vldemo [--host H] --port P send-logs --zip FILE [--owner ID]
//       Sends the zip archive as the user's logs (SendLogs); the service adds its own and
//       uploads them. Prints each progress message; fails unless the upload succeeded.
//
// Exit code 0 when the command went well, 1 when it failed (the reason on standard
// error), 2 for a usage error.
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "tools/vldemo/Road.h"
#include "tools/vldemo/Mailings.h"
#include "tools/vldemo/SeedCfg.h"
#include "tools/vldemo/SeedMailings.h"
#include "tools/vldemo/SendLogs.h"
#include "tools/vldemo/SvcCall.h"
#include "tools/vldemo/SvcSteps.h"

#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using vldemo::awaitRestarted;
using vldemo::compact;
using vldemo::Failure;
using vldemo::isRegistered;
using vldemo::svcSettings;

constexpr const char* USAGE = "usage: vldemo [--host H] --port P set-operator URL URL2\n"
                              "       vldemo [--host H] --port P registered\n"
                              "       vldemo [--host H] --port P register CODE\n"
                              "       vldemo [--host H] --port P tree\n"
                              "       vldemo [--host H] --port P seed-cfg FIXTURE.json\n"
                              "       vldemo seed-mailing --db HOST:PORT --name DB --owner ID [--pages N | --page FILE ... | --mailings FILE]\n"
                              "       vldemo show-mailing --db HOST:PORT --name DB --id ID\n"
                              "       vldemo [--host H] --port P upload-queued --db HOST:PORT --name DB\n"
                              "       vldemo [--host H] --port P update-status --db HOST:PORT --name DB\n"
                              "       vldemo [--host H] --port P road --db HOST:PORT --name DB --owner ID\n"
                              "       vldemo [--host H] --port P send-logs --zip FILE [--owner ID]\n";

std::string readText(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw Failure("cannot read " + file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool usesSites(const json::Object& settings, const std::string& url, const std::string& url2)
{
    const json::Object inet = settings["inet"].asObjectSafe();
    return inet["SrvURL"].asStringSafe() == url && inet["SrvURL2"].asStringSafe() == url2;
}

void setOperator(Ipc::SvcProxy& proxy, const std::string& url, const std::string& url2)
{
    json::Object settings = svcSettings(proxy);
    {
        // Gone before the command leaves: its nodes must not stay shared with this thread.
        json::Object inet = settings["inet"].asObjectSafe();
        inet["SrvURL"] = url;
        inet["SrvURL2"] = url2;
        settings["inet"] = inet;
    }
    auto call = std::make_shared<vldemo::SvcCall>();
    auto cmd = std::make_shared<Ipc::SetSvcCfg>(call, std::move(settings), false);
    if (const std::string failure = call->run(proxy, cmd); !failure.empty())
        throw Failure("sending the service's settings failed: " + failure);
    if (!cmd->err().empty())
        throw Failure("the service refused the settings: " + cmd->err());
    std::cout << "The service took the operator's sites " << url << " and " << url2 << "; it restarts." << std::endl;

    awaitRestarted([&] { return usesSites(svcSettings(proxy), url, url2); }, "the new sites");
    std::cout << "The restarted service uses them." << std::endl;
}

void registered(Ipc::SvcProxy& proxy) { std::cout << "registered: " << (isRegistered(proxy) ? "true" : "false") << std::endl; }

void registerService(Ipc::SvcProxy& proxy, const std::string& code)
{
    auto call = std::make_shared<vldemo::SvcCall>();
    auto cmd = std::make_shared<Ipc::Register>(call, code, Ipc::Register::SVC, "", "", Cfg::Id());
    if (const std::string failure = call->run(proxy, cmd); !failure.empty())
        throw Failure("sending the enrolment failed: " + failure);
    // A service enrolment answers with an empty message when it went well.
    if (!cmd->respErrMsg().empty())
        throw Failure("the enrolment was refused: " + cmd->respErrMsg() +
                      (cmd->tryAgainWithAccount() ? " (the code needs an account)" : ""));
    std::cout << "The service is enrolled (default e-mail \"" << cmd->email() << "\"); it restarts." << std::endl;
    awaitRestarted([&] { return isRegistered(proxy); }, "itself enrolled");
    std::cout << "registered: true" << std::endl;
}

void tree(Ipc::SvcProxy& proxy)
{
    auto call = std::make_shared<vldemo::SvcCall>();
    auto cmd = std::make_shared<Ipc::CfgIdsTree>(call);
    if (const std::string failure = call->run(proxy, cmd); !failure.empty())
        throw Failure("reading the configuration tree failed: " + failure);
    std::cout << json::setOStreamIdent(2) << cmd->resp() << std::endl;
}

} // namespace

int main(int argc, char* argv[])
{
    std::string host = "127.0.0.1";
    std::string port;
    std::map<std::string, std::string> opts;
    std::vector<std::string> pageFiles;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((arg == "--host" || arg == "--port") && hasValue)
            (arg == "--host" ? host : port) = argv[++i];
        else if (arg == "--page" && hasValue)
            pageFiles.push_back(argv[++i]);
        else if ((arg == "--db" || arg == "--name" || arg == "--owner" || arg == "--pages" || arg == "--id" ||
                  arg == "--zip" || arg == "--mailings") && hasValue)
            opts[arg.substr(2)] = argv[++i];
        else
            words.push_back(arg);
    }
    const std::string verb = words.size() == 1 ? words[0] : "";
    const bool setOp = words.size() == 3 && words[0] == "set-operator";
    const bool reg = verb == "registered";
    const bool enrol = words.size() == 2 && words[0] == "register";
    const bool showTree = verb == "tree";
    const bool seedCfg = words.size() == 2 && words[0] == "seed-cfg";
    const bool hasDb = opts.count("db") && opts.count("name");
    const bool seed = verb == "seed-mailing" && hasDb && opts.count("owner") &&
                      !(opts.count("pages") && !pageFiles.empty()) &&
                      !(opts.count("mailings") && (opts.count("pages") || !pageFiles.empty()));
    const bool show = verb == "show-mailing" && hasDb && opts.count("id");
    const bool queued = verb == "upload-queued" && hasDb;
    const bool status = verb == "update-status" && hasDb;
    const bool mainRoad = verb == "road" && hasDb && opts.count("owner");
    const bool logs = verb == "send-logs" && opts.count("zip");
    const bool needsSvc = setOp || reg || enrol || showTree || seedCfg || queued || status || mainRoad || logs;
    std::size_t pages = 3;
    if (opts.count("pages")) {
        try {
            pages = std::stoul(opts["pages"]);
        } catch (const std::exception&) {
            pages = 0;
        }
    }
    if ((needsSvc && port.empty()) || (!needsSvc && !seed && !show) || (seed && pages == 0)) {
        std::cerr << USAGE;
        return 2;
    }
    try {
        if (seed && opts.count("mailings")) {
            const std::vector<vldemo::MailingSpec> specs = vldemo::parseMailings(readText(opts["mailings"]));
            const auto db = vldemo::dbProxy(opts["db"], opts["name"], Ipc::DB::Connect::CREATE);
            for (const std::string& id : vldemo::seedMailings(*db, specs, opts["owner"])) {
                json::Object out;
                out["id"] = id;
                std::cout << compact(out) << std::endl;
            }
            return 0;
        }
        if (seed) {
            json::Object out;
            out["id"] = vldemo::seedMailing(opts["db"], opts["name"], opts["owner"], pages, pageFiles);
            std::cout << compact(out) << std::endl;
            return 0;
        }
        if (show) {
            std::cout << compact(vldemo::mailingState(opts["db"], opts["name"], opts["id"])) << std::endl;
            return 0;
        }
        Ipc::SvcProxy proxy(Ipc::HostPort(host, port), Ipc::Timeouts());
        if (setOp)
            setOperator(proxy, words[1], words[2]);
        else if (enrol)
            registerService(proxy, words[1]);
        else if (showTree)
            tree(proxy);
        else if (seedCfg)
            vldemo::seedCfg(proxy, words[1]);
        else if (queued)
            vldemo::uploadQueued(proxy, opts["db"], opts["name"]);
        else if (status)
            std::cout << "update-status: \"" << vldemo::updateStatus(proxy, opts["db"], opts["name"]) << "\"" << std::endl;
        else if (mainRoad)
            vldemo::road(proxy, opts["db"], opts["name"], opts["owner"]);
        else if (logs) {
            if (!vldemo::sendLogs(proxy, opts["zip"], opts["owner"], std::cout))
                throw Failure("the service did not upload the logs");
        }
        else
            registered(proxy);
    } catch (const std::exception& e) {
        std::cerr << "vldemo: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
