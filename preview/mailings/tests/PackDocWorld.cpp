/*
 * Builds the surroundings of the mailing document tests: one database server and one service
 * process for the whole test program, and a new application with scripted prompts for each test.
 * World starts the processes on first use and reads and writes mailings over connections of its
 * own, which lets tests compare a window with what is really stored. PackDocTestBase points the
 * program's global configuration and proxies at these processes before it creates the application.
 * Replies come through the event loop, so open and settle run it until no document has a command
 * under way.
 */
#include "preview/mailings/tests/PackDocWorld.h"

#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CfgApp.h"
#include "preview/qtmfc/DocTemplate.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "tests/support/capture/CaptureWorld.h"
#include "tests/support/capture/ServiceProcess.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"
#include "tests/support/svcstub/TestWait.h"
#include "tools/vldemo/Mailings.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

namespace packtest {

namespace {

// The service's shown controls for the pane's options: colour, plex, department,
// profile and purchase order.
constexpr unsigned long long SHOWN_OPTIONS = (1ull << 54) | (1ull << 55) | (1ull << 57) | (1ull << 58) | (1ull << 59);

// The configuration the service starts with, holding a single node. Its database address, name and
// shown controls repeat what World::app builds for the program, so a change to one belongs in the
// other. The presets matter to the tests: titles containing Invoice get Plain, which prints
// duplex.
std::string fixture(const std::string& dbPort)
{
    return std::string(R"({"svc_registered":true,"nodes":{")") + NODE + R"(":{"app":{"m":0,"db_host":"127.0.0.1:)" +
           dbPort + R"(","db_name":")" + DB_NAME + R"(","show_ctrls":[)" + std::to_string(SHOWN_OPTIONS) + R"(,0]},)"
           R"("reg":{"email":"ann@example.com"},"po":{"code":"PO-7"},)"
           R"("presets":{"extract_presets":[{"match":".*Invoice.*","pack_preset":"Plain","order":1}],)"
           R"("pack_presets":[{"name":"Plain","duplex":true}]},)"
           R"("profiles":{"vals":[{"name":"Express"},{"name":"Standard"}]},)"
           R"("deps":{"vals":["Sales","Support"],"list_mode":true}}}})";
}

} // namespace

// Returns null without a job or with an index out of range, so a selection left from a longer
// mailing is harmless. The sign is tested before the cast to unsigned. The letter belongs to the
// job and must not be kept beyond it.
CVLLetter* LettersView::currentLetter()
{
    auto* doc = dynamic_cast<CPackMFCDoc*>(&document());
    if (!doc || !doc->job() || current < 0 || static_cast<std::uint64_t>(current) >= doc->job()->getLetterCount())
        return nullptr;
    return doc->job()->letter(static_cast<std::size_t>(current));
}

// Takes numbers from 1: with four letters, 4 becomes index 3, while 0 and 5 are refused and leave
// the selection as it was.
bool LettersView::selectLetterNumber(long n)
{
    auto* doc = dynamic_cast<CPackMFCDoc*>(&document());
    if (!doc || !doc->job() || n < 1 || static_cast<std::uint64_t>(n) > doc->job()->getLetterCount())
        return false;
    current = static_cast<int>(n - 1);
    return true;
}

// Notes the hint for the tests and then lets the base class handle the update as usual.
void LettersView::onUpdate(qtmfc::View* sender, int hint, QObject* object)
{
    hints.push_back(hint);
    qtmfc::View::onUpdate(sender, hint, object);
}

// One list for the whole process, filled by the handlers that templates() installs. SetUp empties
// it, so a test sees only its own commands.
std::vector<int>& commandsRun()
{
    static std::vector<int> run;
    return run;
}

// Makes a mailing with one letters document and one letter for each entry of letterPages: {1, 2,
// 1, 1} gives four letters, Addressee 1 to Addressee 4. The document's title is the mailing's with
// ".pdf" added, which is what preset matching sees later. Duplex is not set, so tests can tell
// when the node's preset was applied.
std::unique_ptr<CVLJob> makeMailing(const MailingSpec& spec)
{
    auto job = std::make_unique<CVLJob>(spec.title);
    job->userCfgId = NODE;
    job->creatorCfgId = NODE;
    job->packPreset.setName("Plain");
    job->packPreset.setLockPackUI(spec.lockPackUI);
    job->packPreset.setProfile(spec.profile);
    job->packPreset.setDepartment(spec.department);
    job->opts.priority = spec.priority;
    job->opts.userEmail = spec.email;
    job->addLettersDoc(vltest::makeDoc("", spec.title + ".pdf", spec.letterPages, "P"));
    std::vector<std::unique_ptr<CVLLetter>> letters;
    for (std::size_t i = 0; i < spec.letterPages.size(); ++i)
        letters.push_back(vltest::makeLetter({i}, "Addressee " + std::to_string(i + 1) + "\nStreet\nTown"));
    job->setLetters(std::move(letters));
    job->SetFolder(spec.folder);
    job->SetStatus(static_cast<std::int32_t>(spec.status), "");
    return job;
}

// Created at the first call and destroyed at program exit, so all tests share the two processes
// and their databases. Mailings stored by one test are still there for the next.
World& World::inst()
{
    static World world;
    return world;
}

// The order is fixed: the temporary folders and the server's configuration come before the server,
// and the service needs the port the server got. An exception here means that no test can run.
World::World()
{
    capturetest::useTemporaryFolders();
    testdb::DBServerProcess::writeConfig(dbData_.path());
    db_ = std::make_unique<testdb::DBServerProcess>(dbData_.path());
    if (!db_->listening())
        throw std::runtime_error("the database server did not start");
    svc_ = std::make_unique<capturetest::ServiceProcess>(
        capturetest::ServicePrograms{VL_SERVICE_PROGRAM, VL_VLDEMO_PROGRAM}, db_->port(), fixture(db_->port()));
    // The temporary database the printing side fills when it found no single node.
    auto temp = testdb::dbProxy(db_->port(), CPackMFCDoc::TEMP_DB_NAME);
    auto exchange = std::make_shared<testdb::DBExchange>();
    // Asks for a mailing that need not exist. Only the exchange has to work, so the answer's
    // respOK is not looked at.
    if (!exchange->run(*temp, std::make_shared<Ipc::DB::GetPackInfo>(exchange, "none")).empty())
        throw std::runtime_error("the temporary database could not be made");
}

World::~World()
{
    // The service first: it stops cleanly only while its database is there.
    svc_.reset();
    db_.reset();
}

const std::string& World::dbPort() const { return db_->port(); }
std::uint16_t World::svcPort() const { return svc_->port(); }

// A new proxy for each call, independent of the program's own in Proxies. It therefore keeps
// working when a test redirects the program to a dead address.
std::unique_ptr<Ipc::SvcProxy> World::client(const std::string& dbName) const
{
    return testdb::dbProxy(db_->port(), dbName);
}

// Supplies one demo page for each key that the job refers to, in the order of pageKeys. Storing a
// job whose id exists already replaces what the database held, which the reload test uses.
std::string World::store(const CVLJob& job, const std::string& dbName) const
{
    std::vector<SharedMemBuffer> pages;
    const std::size_t count = vldemo::pageKeys(job).size();
    for (std::size_t i = 0; i < count; ++i)
        pages.push_back(vldemo::demoPage(i, 600));
    // The proxy is a temporary that lives to the end of this statement, so the storing must be
    // complete when the call returns.
    vldemo::storeMailing(*client(dbName), job, pages);
    return job.id;
}

// The job made from the spec exists only during this statement; the id is returned as a copy and
// outlives it.
std::string World::store(const MailingSpec& spec, const std::string& dbName) const
{
    return store(*makeMailing(spec), dbName);
}

// Reads the records from the server at each call, so it can be polled in a wait.
Ipc::UseInfos World::useRecords(const std::string& id) const
{
    return vldemo::readMailing(*client(), id).users;
}

// Gives null both when the exchange fails and when the server does not have the mailing, so a null
// result alone does not tell which. The key names only the id; its other fields carry the invalid
// marks.
std::unique_ptr<CVLJob> World::load(const std::string& id, const std::string& dbName) const
{
    auto exchange = std::make_shared<testdb::DBExchange>();
    Ipc::PackInfo key(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
    auto get = std::make_shared<Ipc::DB::GetPack>(exchange, key);
    const std::string failure = exchange->run(*client(dbName), get);
    if (!failure.empty() || !get->respOK())
        return nullptr;
    return std::make_unique<CVLJob>(get->packData(), get->pInf().get(), true);
}

// Writes a lock as if it came from another machine. The info holds just the id and the use record,
// with the invalid marks in the remaining fields. A failure throws, since the test would otherwise
// go on without the lock it is about.
void World::lockByOther(const std::string& id) const
{
    auto exchange = std::make_shared<testdb::DBExchange>();
    const Ipc::PackInfo lock(id, Ipc::UseInfos{Ipc::UseInfo(Ipc::UseInfo::OPEN_PROCESSING, "pc7.example.test", "bob", 4711)},
                             Ipc::PackInfoPartial::LONG_INVALID, Ipc::PackInfoPartial::STR_INVALID,
                             Ipc::PackInfoPartial::STR_INVALID);
    const std::string failure = exchange->run(*client(), std::make_shared<Ipc::DB::UpdatePackInfo>(exchange, lock));
    if (!failure.empty())
        throw std::runtime_error("the other program's lock failed: " + failure);
}

// Turns the test's settings into the same kind of configuration part that the service delivers,
// always with the address of the running database server.
Cfg::App World::app(const AppSettings& settings) const
{
    json::Object app;
    app["m"] = 0;
    app["db_host"] = "127.0.0.1:" + db_->port();
    app["db_name"] = DB_NAME;
    json::Array shown;
    // The highest bit used is 59, so the mask stays positive as a signed 64-bit number.
    shown.push_back(static_cast<std::int64_t>(SHOWN_OPTIONS));
    shown.push_back(0);
    app["show_ctrls"] = shown;
    app["auto_save_preset"] = settings.autoSavePreset;
    app["letter_deviation"] = settings.letterDeviation;
    // Loose applies to the value 1 alone; 0 and 2 both leave it off and differ only in
    // letter_deviation.
    app["loose_letter_deviation"] = settings.letterDeviation == 1;
    app["edit_fields"] = settings.editFields;
    app["dep_alias"] = settings.depAlias;
    app["enfoce_dep"] = settings.enforceDep;
    app["enforce_profile"] = settings.enforceProfile;
    app["enforce_po"] = settings.enforcePo;
    return Cfg::App(app, false);
}

// Starts from the application's plain templates and replaces the one for mailings. Document and
// frame are the real classes, while the views are simple ones, with LettersView as the only view
// that knows about letters.
CVLPreviewApp::Templates templates()
{
    CVLPreviewApp::Templates made = CVLPreviewApp::plainTemplates();
    made.pack = std::make_unique<qtmfc::DocTemplate>(
        2,
        [] {
            auto doc = std::make_unique<CPackMFCDoc>();
            // Stands in for the real commands by noting their ids. The inner lambda copies the id,
            // because it is called long after the loop variable is gone.
            for (const int id : {PackCmdIds::BACK_TO_WIZARD, PackCmdIds::FIND_LETTER})
                doc->addCommandHandler(id, [id] { commandsRun().push_back(id); });
            return doc;
        },
        [] {
            const auto plain = [](qtmfc::Document& doc) { return std::make_unique<qtmfc::View>(doc); };
            return std::make_unique<CPackFrame>(plain, plain);
        },
        [](qtmfc::Document& doc) { return std::make_unique<LettersView>(doc); });
    return made;
}

// The order matters: the client file and Proxies.init come before useApp, which sets the database
// connection on the proxies, and all of it before the application is made. The prompts are
// installed before the first document opens, so no box is missed.
void PackDocTestBase::SetUp()
{
    World& world = World::inst();
    ProxiesTestBase::SetUp();
    commandsRun().clear();
    procstest::writeClientFile(R"({"vlsvc_host": "127.0.0.1:)" + std::to_string(world.svcPort()) +
                               R"(", "timeouts": {"connect": 2, "default": 8, "file": 8}})");
    Proxies::inst().init(NODE, "ann");
    useApp(settings);
    app = std::make_unique<CVLPreviewApp>(templates());
    // Shown, so that the control in error can take the focus.
    app->mainFrame().show();
    prompts = vltest::ScriptedPrompts::install();
}

// Sets the global configuration and the database connection from one and the same part, so the two
// cannot disagree. Tests call it again before opening a mailing to change the settings.
void PackDocTestBase::useApp(const AppSettings& changed)
{
    settings = changed;
    const Cfg::App part = World::inst().app(settings);
    g_cfgApp = std::make_unique<Cfg::App>(part);
    Proxies::inst().setDBConnection(part, nullptr);
}

// Outstanding replies are handled while the documents still exist. The application goes next, then
// the events its windows left behind, and only then the configuration they may have read.
void PackDocTestBase::TearDown()
{
    settle();
    app.reset();
    vltest::drainEvents();
    g_cfgApp.reset();
    ProxiesTestBase::TearDown();
}

// Waits until the job is there or a box beyond those already shown reports a failure. The document
// is returned in both cases, so callers check job() themselves; null means that the application
// returned no mailing document.
CPackMFCDoc* PackDocTestBase::open(const std::string& name)
{
    const std::size_t boxes = prompts->shown().size();
    auto* doc = dynamic_cast<CPackMFCDoc*>(app->OpenDocumentFile(QString::fromStdString(name)));
    if (doc)
        vltest::waitUntil([&] { return doc->job() || prompts->shown().size() > boxes; });
    settle();
    return doc;
}

// For loads that open does not cover, such as a reload. False means that no job came in time.
bool PackDocTestBase::waitLoaded(CPackMFCDoc& doc)
{
    return vltest::waitUntil([&] { return doc.job() != nullptr; });
}

CPackFrame* PackDocTestBase::frameOf(CPackMFCDoc& doc) { return dynamic_cast<CPackFrame*>(doc.packFrame()); }

// Looks only at documents that are still open: commands of a closed window are not counted here. A
// wait that runs out is not reported, so it shows up in the checks that follow.
void PackDocTestBase::settle()
{
    // A reply is in flight while its command holds its processor; the dispatcher's
    // queue is empty once every reply that came was handled.
    vltest::waitUntil([&] {
        for (qtmfc::Document* doc : app->docManager().documents(app->packTemplate()))
            if (auto* pack = dynamic_cast<CPackMFCDoc*>(doc); pack && pack->liveProcCount() > 0)
                return false;
        return true;
    });
    vltest::drainEvents();
}

} // namespace packtest
