/*
 * Sets up the processes and data the VLWatch tests run against, and VLWatch itself. World starts
 * two database servers, one for the configuration and one for the mailings, then the service,
 * whose fixture names the mailing server's port; its other methods store mailings or kill, restart
 * and freeze those processes. WatchProgram starts VLWatch in a folder of its own with settings
 * that point to the service's port, reads results from its log and ends it through the shutdown
 * event.
 */
#include "watch/tests/CheckWorld.h"

#include "outside/libVLDB/ConnectCmds.h"
#include "outside/libVLDB/UseInfo.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "platform/event/GlobalEvent.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tools/vldemo/Mailings.h"

#include "tests/support/svcstub/TestWait.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace watchtest {

namespace {

std::string fixture(const std::string& mailDbPort)
{
    const auto app = [&](const std::string& db, bool marked) {
        return std::string(R"({"app":{)") + (marked ? R"("m":1,)" : "") + R"("db_host":"127.0.0.1:)" + mailDbPort +
               R"(","db_name":")" + db + R"("}})";
    };
    // The o=huge hours make 3.6e12 seconds, more than 32 bits hold, and the o=zero hours make a
    // threshold of 0.
    return R"({"svc_registered":true,"nodes":{)"
           R"("o=sales/a=acme":{"inet":{"submitted_alarm_hours":2,"lodged_alarm_hours":3}},)"
           R"("o=zero/a=acme":{"inet":{"submitted_alarm_hours":0,"lodged_alarm_hours":0}},)"
           R"("o=huge/a=acme":{"inet":{"submitted_alarm_hours":1000000000,"lodged_alarm_hours":1000000000}},)"
           R"(")" + kAnn + R"(":)" + app("ann", true) + "," +
           R"(")" + kZed + R"(":)" + app("zed", true) + "," +
           R"(")" + kOld + R"(":)" + app("old", true) + "," +
           R"(")" + kNewbie + R"(":)" + app("newbie", false) + "," +
           R"(")" + ownNode() + R"(":)" + app("me", true) + "}}";
}

} // namespace

// Sits below the sales node, whose alarm hours are 2 and 3.
std::string ownNode() { return "u=" + Platform::inst().osUser() + "/o=sales/a=acme"; }

World::World()
{
    testdb::DBServerProcess::writeConfig(cfgData_.path());
    cfgDb_.emplace(cfgData_.path());
    testdb::DBServerProcess::writeConfig(mailData_.path());
    mailDb_.emplace(mailData_.path());
    if (!cfgDb_->listening() || !mailDb_->listening())
        throw std::runtime_error("a database server did not start");
    mailDbPort_ = mailDb_->port();
    // Last, because the fixture needs mailDbPort_.
    startService();
}

World::~World()
{
    // Members are destroyed after this body, so a frozen service runs again before svc_ goes.
    if (stopped_)
        ::kill(svc_->pid(), SIGCONT);
}

std::vector<std::string> World::store(const std::string& db, const std::vector<Mailing>& mailings)
{
    auto proxy = vldemo::dbProxy("127.0.0.1:" + mailDbPort_, db, Ipc::DB::Connect::CREATE);
    const std::int64_t now = Ipc::UseInfo::nowSeconds();
    std::vector<std::string> ids;
    for (const Mailing& m : mailings) {
        std::unique_ptr<CVLJob> job = vldemo::uploadMailing(m.owner, 1);
        job->SetFolder(m.folder);
        job->SetStatus(static_cast<std::int32_t>(m.status), "");
        job->submitTime = now - m.submitAge;
        job->receivedTime = now - m.receivedAge;
        // ids.size() is still this mailing's index, the number restore passes for the same
        // position.
        vldemo::storeMailing(*proxy, *job, {vldemo::demoPage(ids.size(), 64)});
        ids.push_back(job->id);
    }
    return ids;
}

// Stores again under known ids, so mailings must have at least as many entries as ids; the two
// times are not set from the ages here.
void World::restore(const std::string& db, const std::vector<std::string>& ids, const std::vector<Mailing>& mailings)
{
    auto proxy = vldemo::dbProxy("127.0.0.1:" + mailDbPort_, db, Ipc::DB::Connect::CREATE);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::unique_ptr<CVLJob> job = vldemo::uploadMailing(mailings[i].owner, 1);
        job->id = ids[i];
        job->SetFolder(mailings[i].folder);
        job->SetStatus(static_cast<std::int32_t>(mailings[i].status), "");
        vldemo::storeMailing(*proxy, *job, {vldemo::demoPage(i, 64)});
    }
}

void World::killMailDb()
{
    ::kill(mailDb_->pid(), SIGKILL);
    mailDb_->reap();
    mailDb_.reset();
}

void World::restartMailDb()
{
    // The service's fixture already holds the old port, so the server has to come back on it.
    testdb::DBServerProcess::writeConfig(mailData_.path(), R"({"ServerPort": )" + mailDbPort_ + "}");
    mailDb_.emplace(mailData_.path());
    if (mailDb_->port() != mailDbPort_)
        throw std::runtime_error("the database server came back on another port");
}

void World::killService()
{
    ::kill(svc_->pid(), SIGKILL);
    svc_.reset();
}

void World::startService()
{
    svc_.emplace(capturetest::ServicePrograms{VL_SERVICE_PATH, VL_VLDEMO_PATH}, cfgDb_->port(), fixture(mailDbPort_));
}

bool World::freezeService()
{
    stopped_ = testchild::stopProcess(svc_->pid());
    return stopped_;
}

WatchProgram::WatchProgram(std::uint16_t svcPort, std::vector<std::string> args,
                           std::map<std::string, std::optional<std::string>> env)
{
    namespace fs = std::filesystem;
    const fs::path appData = home_.path() / "localappdata";
    fs::create_directories(appData / "Vellomar");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program starts.
    std::ofstream(appData / "Vellomar" / "VLClientConfig.json") << R"({"vlsvc_host": "127.0.0.1:)" << svcPort << R"("})";
    fs::create_directories(home_.path() / "run" / "events");
    // emplace keeps an existing key, so a caller's value wins, such as QT_QPA_PLATFORM set to xcb
    // for a real display.
    env.emplace("VL_LOCALAPPDATA", appData.string());
    env.emplace("VL_PROGRAMDATA", (home_.path() / "programdata").string());
    env.emplace("VL_RUNTIME_DIR", (home_.path() / "run").string());
    env.emplace("QT_QPA_PLATFORM", "offscreen");
    args.insert(args.begin(), std::string(std::getenv("VL_TEST_BINARY_DIR")) + "/watch/VLWatch");
    run_.emplace(args, env, home_.path());
}

std::filesystem::path WatchProgram::logFile() const
{
    return home_.path() / "localappdata" / "Vellomar" / "log" / "VLWatch.log";
}

std::size_t WatchProgram::count(const std::string& text) const
{
    const std::string log = testchild::readFile(logFile());
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// The event is set from this process while VL_RUNTIME_DIR names the folder the program gets by
// default; afterwards the variable is unset, not put back to an earlier value.
int WatchProgram::stop()
{
    ::setenv("VL_RUNTIME_DIR", (home_.path() / "run").c_str(), 1);
    platform::GlobalEvent("Global\\ShutdownVLWatch").set();
    ::unsetenv("VL_RUNTIME_DIR");
    return run_->wait(std::chrono::seconds(vltest::WAIT_LIMIT));
}

} // namespace watchtest
