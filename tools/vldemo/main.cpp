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
//   vldemo seed-mailing --db HOST:PORT --name DB --owner ID [--pages N | --page FILE ...]
//       Stores a mailing of one letters document in the database as the printing side
//       leaves it for upload (folder "upload", status -3), owned by the user
//       configuration id; its pages are N generated pages (default 3) or the files given,
//       stored unchanged. Prints {"id": ...}.
//   vldemo show-mailing --db HOST:PORT --name DB --id ID
//       Prints {"id", "folder", "status", "status_text"} of the stored mailing.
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
//
// Exit code 0 when the command went well, 1 when it failed (the reason on standard
// error), 2 for a usage error.
#include "outside/libVLMeta/model/CVLJob.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/MailingCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "tools/vldemo/Mailings.h"
#include "tools/vldemo/SvcCall.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* USAGE = "usage: vldemo [--host H] --port P set-operator URL URL2\n"
                              "       vldemo [--host H] --port P registered\n"
                              "       vldemo [--host H] --port P register CODE\n"
                              "       vldemo [--host H] --port P tree\n"
                              "       vldemo seed-mailing --db HOST:PORT --name DB --owner ID [--pages N | --page FILE ...]\n"
                              "       vldemo show-mailing --db HOST:PORT --name DB --id ID\n"
                              "       vldemo [--host H] --port P upload-queued --db HOST:PORT --name DB\n"
                              "       vldemo [--host H] --port P update-status --db HOST:PORT --name DB\n"
                              "       vldemo [--host H] --port P road --db HOST:PORT --name DB --owner ID\n";
constexpr auto ROAD_STEP_LIMIT = std::chrono::seconds(60);
constexpr std::size_t DEMO_PAGE_BYTES = 64 * 1024;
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
    // A copy of its own: the proxy's thread still holds the command.
    return cmd->resp().deepCopy().asObject();
}

// Polls until the restarted service reports what `done` looks for. Commands sent during
// the restart are answered after it.
void awaitRestarted(const std::function<bool()>& done, const std::string& what)
{
    const auto deadline = std::chrono::steady_clock::now() + RESTART_LIMIT;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw Failure("the restarted service does not report " + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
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
    if (const std::string failure = call->run(proxy, std::make_shared<Ipc::SetSvcCfg>(call, std::move(settings), false));
        !failure.empty())
        throw Failure("sending the service's settings failed: " + failure);
    std::cout << "The service took the operator's sites " << url << " and " << url2 << "; it restarts." << std::endl;

    awaitRestarted([&] { return usesSites(svcSettings(proxy), url, url2); }, "the new sites");
    std::cout << "The restarted service uses them." << std::endl;
}

bool isRegistered(Ipc::SvcProxy& proxy)
{
    auto call = std::make_shared<vldemo::SvcCall>();
    auto cmd = std::make_shared<Ipc::SvcRegistered>(call);
    if (const std::string failure = call->run(proxy, cmd); !failure.empty())
        throw Failure("asking the service failed: " + failure);
    return cmd->resp();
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

std::string readBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw Failure("cannot read " + file);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string seedMailing(const std::string& db, const std::string& name, const std::string& owner,
                        std::size_t pageCount, const std::vector<std::string>& pageFiles)
{
    if (!Cfg::Id(owner, false).valid() || Cfg::Id(owner, false).isParentId())
        std::cerr << "vldemo: note: " << owner << " is no user configuration id; the service will refuse it"
                  << std::endl;
    std::vector<SharedMemBuffer> pages;
    for (const std::string& file : pageFiles) {
        const std::string bytes = readBytes(file);
        pages.push_back(SharedMemBuffer::copyOf(bytes.data(), bytes.size()));
    }
    for (std::size_t i = 0; pageFiles.empty() && i < pageCount; ++i)
        pages.push_back(vldemo::demoPage(i, DEMO_PAGE_BYTES));
    const auto job = vldemo::uploadMailing(owner, pages.size());
    vldemo::storeMailing(*vldemo::dbProxy(db, name, Ipc::DB::Connect::CREATE), *job, pages);
    return job->id;
}

json::Object mailingState(const std::string& db, const std::string& name, const std::string& id)
{
    const vldemo::StoredMailing stored = vldemo::readMailing(*vldemo::dbProxy(db, name, Ipc::DB::Connect::EXISTING), id);
    if (!stored.found)
        throw Failure("no mailing " + id + " in " + name);
    json::Object state;
    state["id"] = stored.id;
    state["folder"] = stored.folder;
    state["status"] = static_cast<std::int64_t>(stored.status);
    state["status_text"] = stored.statusText;
    return state;
}

std::string compact(const json::Object& obj)
{
    std::string text;
    json::appendCompact(text, obj);
    return text;
}

void uploadQueued(Ipc::SvcProxy& proxy, const std::string& db, const std::string& name)
{
    auto call = std::make_shared<vldemo::SvcCall>();
    if (const std::string failure = call->run(proxy, std::make_shared<Ipc::UploadQueued>(call, db, name));
        !failure.empty())
        throw Failure("telling the service failed: " + failure);
}

std::string updateStatus(Ipc::SvcProxy& proxy, const std::string& db, const std::string& name)
{
    auto call = std::make_shared<vldemo::SvcCall>();
    auto cmd = std::make_shared<Ipc::UpdateStatus>(call, db, name);
    if (const std::string failure = call->run(proxy, cmd, ROAD_STEP_LIMIT); !failure.empty())
        throw Failure("asking for a status update failed: " + failure);
    return cmd->err();
}

// Polls the mailing until `done` holds for its state; prints each new state.
json::Object awaitMailing(const std::string& db, const std::string& name, const std::string& id,
                          const std::function<bool(const json::Object&)>& done, const std::string& what)
{
    const auto deadline = std::chrono::steady_clock::now() + ROAD_STEP_LIMIT;
    std::string last;
    for (;;) {
        const json::Object state = mailingState(db, name, id);
        if (const std::string text = compact(state); text != last) {
            std::cout << "   " << text << std::endl;
            last = text;
        }
        if (done(state))
            return state;
        if (std::chrono::steady_clock::now() >= deadline)
            throw Failure("the mailing did not get " + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void road(Ipc::SvcProxy& proxy, const std::string& db, const std::string& name, const std::string& owner)
{
    const std::string id = seedMailing(db, name, owner, 3, {});
    std::cout << "a. a 3-page mailing " << id << " waits for upload in " << name << " at " << db << std::endl;
    uploadQueued(proxy, db, name);
    std::cout << "b. submitted to the service (upload-queued); the upload:" << std::endl;
    const json::Object uploaded =
        awaitMailing(db, name, id, [](const json::Object& s) { return s["status"].asIntSafe() != -3; }, "uploaded");
    // After an upload the service asks for the database's statuses by itself: the
    // operator's answer may be there already.
    if (uploaded["status"].asIntSafe() != -1 && uploaded["status"].asIntSafe() != 3)
        throw Failure("the upload ended with " + compact(uploaded));
    std::cout << "c. asking the service for the operator's status (update-status)" << std::endl;
    if (const std::string err = updateStatus(proxy, db, name); !err.empty())
        throw Failure("the status update failed: " + err);
    const json::Object final = awaitMailing(
        db, name, id, [](const json::Object& s) { return s["status"].asIntSafe() == 3; }, "the operator's status");
    if (final["folder"].asStringSafe() != "submit" || final["status_text"].asStringSafe() != "Accepted")
        throw Failure("unexpected final state " + compact(final));
    std::cout << "d. the operator accepted the mailing: " << compact(final) << std::endl;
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
        else if ((arg == "--db" || arg == "--name" || arg == "--owner" || arg == "--pages" || arg == "--id") && hasValue)
            opts[arg.substr(2)] = argv[++i];
        else
            words.push_back(arg);
    }
    const std::string verb = words.size() == 1 ? words[0] : "";
    const bool setOp = words.size() == 3 && words[0] == "set-operator";
    const bool reg = verb == "registered";
    const bool enrol = words.size() == 2 && words[0] == "register";
    const bool showTree = verb == "tree";
    const bool hasDb = opts.count("db") && opts.count("name");
    const bool seed = verb == "seed-mailing" && hasDb && opts.count("owner") &&
                      !(opts.count("pages") && !pageFiles.empty());
    const bool show = verb == "show-mailing" && hasDb && opts.count("id");
    const bool queued = verb == "upload-queued" && hasDb;
    const bool status = verb == "update-status" && hasDb;
    const bool mainRoad = verb == "road" && hasDb && opts.count("owner");
    const bool needsSvc = setOp || reg || enrol || showTree || queued || status || mainRoad;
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
        if (seed) {
            json::Object out;
            out["id"] = seedMailing(opts["db"], opts["name"], opts["owner"], pages, pageFiles);
            std::cout << compact(out) << std::endl;
            return 0;
        }
        if (show) {
            std::cout << compact(mailingState(opts["db"], opts["name"], opts["id"])) << std::endl;
            return 0;
        }
        Ipc::SvcProxy proxy(Ipc::HostPort(host, port), Ipc::Timeouts());
        if (setOp)
            setOperator(proxy, words[1], words[2]);
        else if (enrol)
            registerService(proxy, words[1]);
        else if (showTree)
            tree(proxy);
        else if (queued)
            uploadQueued(proxy, opts["db"], opts["name"]);
        else if (status)
            std::cout << "update-status: \"" << updateStatus(proxy, opts["db"], opts["name"]) << "\"" << std::endl;
        else if (mainRoad)
            road(proxy, opts["db"], opts["name"], opts["owner"]);
        else
            registered(proxy);
    } catch (const std::exception& e) {
        std::cerr << "vldemo: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
