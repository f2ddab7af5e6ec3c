/*
 * Sets up what the automatic processor's tests run against: a database server, an operator
 * simulator that also collects mail, and a configuration pointing at both. Mailings and settings
 * are written to the database by direct commands that bypass the service, and read back the same
 * way after it has worked. These commands all pass through run(), which turns a failure into an
 * exception. What the service reports is judged from the mails the simulator received and from the
 * log file.
 */
#include "service/jobs/tests/AutoWorld.h"

#include "outside/libVLDB/CfgCmds.h"
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/page/tests/LetterMailing.h"
#include "service/jobs/tests/PushWorld.h"
#include "shared/foundation/Log.h"
#include "shared/inet/ThreadInet.h"
#include "tests/support/dbserver/DBExchange.h"

#include <boost/filesystem/path.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace autotest {

namespace {

// The options of the push tests, cut down to one site; only site 0 is addressed here.
vlopsim::OpSim::Options sinkOptions()
{
    vlopsim::OpSim::Options options = pushtest::simOptions();
    options.sites = 1;
    return options;
}

// Waits for the command's end and throws with the step's name when it failed, so a broken setup is
// not taken for a result. The command is moved on, so callers that need its response keep their
// own pointer.
void run(Ipc::SvcProxy& proxy, const std::shared_ptr<testdb::DBExchange>& ex, std::shared_ptr<Ipc::CmdI> cmd,
         const std::string& what)
{
    const std::string failure = ex->run(proxy, std::move(cmd));
    if (!failure.empty())
        throw std::runtime_error(what + " failed: " + failure);
}

} // namespace

// The condition is asked at least once, even with a limit of zero. The limit is checked only
// between calls, so a slow condition can exceed it.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The configuration's path lies in this world's own directory, and the proxies are built on that
// configuration, so dir and cfg must exist before proxies.
AutoWorld::AutoWorld()
    : sim(sinkOptions()), cfg(boost::filesystem::path((dir.path() / "VLService.json").string())), proxies(cfg)
{
    cfg.dbHost = "127.0.0.1";
    cfg.dbPort = server.port();
    // Everything runs on the loopback address, where a proxy set on the machine would only get in
    // the way.
    cfg.inetCfg.useProxy = false;
    cfg.inetCfg.useDefaultProxy = false;
    cfg.emailCfg = Inet::EmailCfg("127.0.0.1:" + std::to_string(sim.smtpPort()), "admin@example.test",
                                  "service@example.test", false, false, false, "", "");
    seedCfg("app/u=ann", R"({"descr":"Ann"})");
}

AutoWorld::~AutoWorld()
{
    // This runs before the members are destroyed, so the proxies stop while the database server is
    // still there.
    proxies.stop();
    Inet::threadShutdown();
}

std::string AutoWorld::store(const std::string& db, const Captured& captured)
{
    const std::vector<pagetest::StoredPage> pages = pagetest::letterPages(captured.letters, captured.pagesPerLetter);
    std::shared_ptr<CVLJob> job = pagetest::letterMailing(pages);
    // An empty id keeps the one letterMailing() gave; in the same way a time stamp of 0 below
    // keeps the job's own.
    if (!captured.id.empty())
        job->id = captured.id;
    job->title = captured.title;
    job->userCfgId = captured.owner;
    job->status = captured.status;
    job->folder = captured.folder;
    if (captured.timeStamp != 0)
        job->timeStamp = captured.timeStamp;
    job->packPreset.setProcessMode(captured.preset.processMode);
    job->packPreset.setProcessModeClient(captured.preset.processModeClient);
    job->packPreset.setDelayInfo(captured.preset.delay);
    for (const std::string& id : captured.preset.attachments)
        job->packPreset.attachments().emplace_back(id, Cfg::PackPreset::Attachment::POS_NOT_SET, json::Value());

    auto proxy = testdb::dbProxy(server.port(), db);
    auto ex = std::make_shared<testdb::DBExchange>();
    const std::string docId = job->doc(0)->id;
    for (const pagetest::StoredPage& page : pages)
        if (page.name != captured.skipPage)
            run(*proxy, ex, std::make_shared<Ipc::DB::SetData>(ex, docId, page.name, page.data), "storing a page");
    // The record goes in last: once a mailing can be found, its pages are already stored.
    run(*proxy, ex, std::make_shared<Ipc::DB::SavePack>(ex, job->fullPackInf(), job->serialize()),
        "storing a mailing");
    return job->id;
}

// Gives nullopt when the command succeeds without finding a record; a failed command throws.
std::optional<Ipc::PackInfo> AutoWorld::record(const std::string& db, const std::string& id)
{
    auto proxy = testdb::dbProxy(server.port(), db);
    auto ex = std::make_shared<testdb::DBExchange>();
    auto cmd = std::make_shared<Ipc::DB::GetPackInfo>(ex, id);
    run(*proxy, ex, cmd, "reading a record");
    if (!cmd->resp())
        return std::nullopt;
    return *cmd->resp();
}

std::shared_ptr<CVLJob> AutoWorld::mailing(const std::string& db, const std::string& id)
{
    auto proxy = testdb::dbProxy(server.port(), db);
    auto ex = std::make_shared<testdb::DBExchange>();
    // The key holds an id and no use entry, so reading the mailing asks for no lock, unlike
    // lockElsewhere().
    auto cmd = std::make_shared<Ipc::DB::GetPack>(
        ex, Ipc::PackInfo(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID));
    run(*proxy, ex, cmd, "reading a mailing");
    if (!cmd->respOK())
        return nullptr;
    return std::make_shared<CVLJob>(cmd->packData(), cmd->pInf().get(), false);
}

std::vector<Ipc::PackInfo> AutoWorld::folder(const std::string& db, const std::string& name)
{
    auto proxy = testdb::dbProxy(server.port(), db);
    auto ex = std::make_shared<testdb::DBExchange>();
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = ex;
    // Only a pointer to the name is handed over. The caller's text outlives the command, which
    // ends within this method.
    args.folder = &name;
    // Wide enough for the statuses the tests work with, such as -4 for a delayed mailing and 102
    // for a draft.
    args.minStatus = -100;
    args.maxStatus = 1000;
    auto cmd = std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
    run(*proxy, ex, cmd, "listing a folder");
    return cmd->resp();
}

void AutoWorld::lockElsewhere(const std::string& db, const std::string& id)
{
    auto proxy = testdb::dbProxy(server.port(), db);
    auto ex = std::make_shared<testdb::DBExchange>();
    // The same command as in mailing(), but with a use entry: opening the mailing this way leaves
    // a processing lock for bob on another host, the names the processor's log line then shows.
    Ipc::PackInfo key(id, Ipc::UseInfos{Ipc::UseInfo(Ipc::UseInfo::OPEN_PROCESSING, "pc7.example.test", "bob", 4711)},
                      Ipc::PackInfoPartial::LONG_INVALID, Ipc::PackInfoPartial::STR_INVALID,
                      Ipc::PackInfoPartial::STR_INVALID);
    run(*proxy, ex, std::make_shared<Ipc::DB::GetPack>(ex, key), "locking a mailing");
}

// Parts are kept in the configuration database and not in a user's; the value must be the text of
// a JSON object.
void AutoWorld::seedCfg(const std::string& key, const std::string& value)
{
    auto proxy = testdb::dbProxy(server.port(), Ipc::DB::CFG_DB_NAME);
    auto ex = std::make_shared<testdb::DBExchange>();
    run(*proxy, ex, std::make_shared<Ipc::DB::SetCfgPart>(ex, key, json::strToObject(value.data(), value.size())),
        "seeding " + key);
}

void AutoWorld::seedSvcRecord(const std::string& smtpServer)
{
    // A separate configuration, used only to produce the record, so cfg keeps its values.
    VLSvc::Config record(boost::filesystem::path((dir.path() / "none.json").string()));
    record.inetCfg.srvUrl = sim.baseUrl(0);
    record.inetCfg.useProxy = false;
    record.inetCfg.useDefaultProxy = false;
    // An empty argument means the simulator's own sink; a test can name another server instead.
    record.emailCfg = Inet::EmailCfg(smtpServer.empty() ? "127.0.0.1:" + std::to_string(sim.smtpPort()) : smtpServer,
                                     "admin@example.test", "service@example.test", false, false, false, "", "");
    // The download at the service's start finds nothing to store.
    sim.scriptReply("vl_cfg", boost::json::object{{"result", boost::json::object{{"nodes", boost::json::array{}}}}});
    auto proxy = testdb::dbProxy(server.port(), Ipc::DB::CFG_DB_NAME);
    auto ex = std::make_shared<testdb::DBExchange>();
    run(*proxy, ex, std::make_shared<Ipc::DB::SetCfgPart>(ex, VLSvc::Config::SVC_RECORD_KEY, record.serializeSvcRecord()),
        "seeding the service record");
}

std::vector<std::string> AutoWorld::mails() const
{
    std::vector<std::string> bodies;
    for (const vlopsim::MailRecord& mail : sim.mails())
        bodies.push_back(mail.data);
    return bodies;
}

// Counts mails and not hits: a body holding the text twice counts once.
std::size_t AutoWorld::mailsWith(const std::string& text) const
{
    std::size_t n = 0;
    for (const std::string& body : mails())
        if (body.find(text) != std::string::npos)
            ++n;
    return n;
}

// Reads the file anew at each call, so lines written since the last call are included; without a
// file the result is empty.
std::string AutoWorld::log()
{
    std::ifstream in(Log::getLogFilePath().string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Counts every hit, even several in one line, and goes on behind each, so hits do not overlap:
// "aa" is found twice in "aaaa". The text must not be empty, since the search advances by its
// length.
std::size_t AutoWorld::logged(const std::string& text)
{
    const std::string all = log();
    std::size_t n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
        ++n;
    return n;
}

} // namespace autotest
