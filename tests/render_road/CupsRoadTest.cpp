// The print path as a person on a Linux desktop uses it: the "Vellomar" queue on a private
// print server (added by vl_cups_queue), a PDF sent to it with lp by a user who is not root,
// and the vellomar backend drawing it through the render driver and capturing it through the
// print processor into that user's mailing. A job that fails or is cancelled leaves nothing
// behind and never stops the queue.
#include "outside/libVLMeta/page/tests/PageList.h"
#include "outside/libVLMeta/procs/ClientCfgFile.h"
#include "printer/common/PrinterSettings.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/platform/tests/ScopedEnv.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/capture/CaptureWorld.h"
#include "tests/support/cups/PrivateCupsd.h"
#include "tests/support/net/LoopbackPorts.h"

#include "LargeImagePdfs.h"
#include "NestedClipPdf.h"
#include "PdfLetter.h"
#include "QtPdfLetter.h"

#include "CairoPdf.h"
#include "ToolDocuments.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The named objects of a job are machine-wide and named after its printer and job id, and every
// private server numbers its jobs from 1: tests that may run at once each print to a queue of
// their own. The main road prints to "Vellomar" itself.
std::string queueOfThisTest()
{
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Short: the job's control socket lives under the printer's folder.
    return test == "APdfPrintedByAUserBecomesTheirMailing" ? "Vellomar"
                                                          : "Vellomar-" + std::to_string(std::hash<std::string>{}(test) % 100000);
}

// Hands a folder tree to a user (the job's user writes its logs and settings there).
void giveTree(const fs::path& root, uid_t uid, gid_t gid)
{
    ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0) << root;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

using testcups::waitUntil;

class CupsRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // getpwnam's answer lives only until its next call.
        for (const char* name : {"nobody", "daemon"})
            if (const passwd* account = ::getpwnam(name))
                users.push_back({name, account->pw_uid, account->pw_gid});
        if (!testcups::cupsInstalled() || ::geteuid() != 0 || users.size() != 2 || !testchild::buildReachableByOthers())
            GTEST_SKIP() << "needs cupsd, root, the accounts nobody and daemon and a build folder other users can reach";
        uid = users[0].uid;
        gid = users[0].gid;
        node = nodeOf(users[0]);

        capturetest::useTemporaryFolders();
        world.emplace(capturetest::WorldSetup().withNode(node).withNode(nodeOf(users[1])));
        // The job's user walks through the test's folders.
        fs::permissions(dir.path(), fs::perms(0755));
        programData = std::getenv("VL_PROGRAMDATA");
        const fs::path localAppData = std::getenv("VL_LOCALAPPDATA");
        fs::permissions(programData.parent_path(), fs::perms(0755));
        // The system's folder, as /var/lib is.
        fs::create_directories(programData);
        fs::permissions(programData, fs::perms(0755));

        testcups::CupsdOptions options;
        // One VL_LOCALAPPDATA for the server would be every user's folder: each user has their own.
        backendEnvironment = {{"VL_PROGRAMDATA", programData.string()},
                              {"VL_USER_DATA_ROOT", usersRoot.string()},
                              {"VL_SPOOL_ROOT", spoolRoot},
                              {"VL_LIB_DIR", VL_PRINTPROC_LIB_DIR},
                              {"VL_USER_RUNTIME_ROOT", runtimeRoot.string()}};
        options.backendEnvironment = backendEnvironment;
        fs::create_directories(runtimeRoot);
        server.emplace(options);
        auto env = server->environment();
        env["VL_SPOOL_ROOT"] = spoolRoot;
        env["XDG_CONFIG_DIRS"] = (dir.path() / "xdg").string();
        testchild::ChildRun add({VL_CUPS_QUEUE_PATH, "add", "--name", queue}, env, dir.path());
        ASSERT_EQ(add.wait(60s), 0) << add.out() << add.err() << server->errorLog();

        // Each user's own folder: the client file naming the service, and the queue's
        // configuration node of that user.
        const fs::path clientFile = localAppData / "Vellomar" / "VLClientConfig.json";
        for (const auto& user : users) {
            const fs::path own = usersRoot / user.name;
            fs::create_directories(own / "Vellomar");
            fs::copy_file(clientFile, own / "Vellomar" / "VLClientConfig.json");
            const prntest::ScopedEnv ownFolder("VL_LOCALAPPDATA", own.string());
            ASSERT_TRUE(vlprn::PrinterSettings::setCfgId(prn::toUtf16(queue), prn::toUtf16(nodeOf(user))));
            ASSERT_NO_FATAL_FAILURE(giveTree(own, user.uid, user.gid));
        }
    }

    struct User {
        std::string name;
        uid_t uid;
        gid_t gid;
    };
    static std::string nodeOf(const User& user) { return "u=" + user.name + "/o=sales/a=acme"; }

    // lp as a user (nobody unless named) through the server's local socket, where the server
    // knows the user by peer credentials; the CUPS job id, 0 when lp was refused.
    int print(const fs::path& file, const User* as = nullptr, const std::vector<std::string>& extra = {})
    {
        const User& user = as ? *as : users[0];
        std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=" + std::to_string(user.uid),
                                      "--regid=" + std::to_string(user.gid), "--clear-groups", "/usr/bin/lp", "-d",
                                      queue, "-t", "Invoice 7"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(file.string());
        lastLp = server->run(argv);
        if (extra.empty()) {
            EXPECT_EQ(lastLp.exitCode, 0) << lastLp.err;
        }
        return requestId(lastLp.out);
    }
    // lp as nobody with options (-o …) and several files; the CUPS job id, 0 when lp was refused.
    int print(const std::vector<std::string>& options, const std::vector<fs::path>& files)
    {
        std::vector<std::string> extra;
        for (const std::string& option : options)
            extra.insert(extra.end(), {"-o", option});
        extra.insert(extra.end(), files.begin(), files.end() - 1);
        const int job = print(files.back(), nullptr, extra);
        EXPECT_EQ(lastLp.exitCode, 0) << lastLp.err;
        return job;
    }
    int requestId(const std::string& out) const
    {
        std::smatch id;
        const std::regex pattern("request id is " + queue + "-([0-9]+)");
        return std::regex_search(out, id, pattern) ? std::stoi(id[1]) : 0;
    }

    // The line cupsd logs when the job ended ("Job completed.", "Job aborted …"), waiting for it
    // at most a minute.
    std::string jobEnd(int job)
    {
        const std::regex ended("\\[Job " + std::to_string(job) + "\\] (Job completed\\.|Job aborted[^\\n]*|" +
                               "Job canceled[^\\n]*|Canceled by[^\\n]*)");
        std::smatch line;
        std::string log;
        waitUntil([&] {
            log = server->errorLog();
            return std::regex_search(log, line, ended);
        }, 60s);
        return line.empty() ? std::string() : line[1].str();
    }

    // Why the backend's line says the desktop program was not started on the job's mailing;
    // nothing when it has no such line.
    std::optional<std::string> notShownBecause(int job) const
    {
        const std::string n = std::to_string(job);
        const std::regex line("\\[Job " + n + "\\] job " + n +
                              ": the mailing stays in [^\\n]* without the desktop program: ([^\\n]*)");
        const std::string log = server->errorLog();
        std::smatch found;
        if (!std::regex_search(log, found, line))
            return std::nullopt;
        return found[1].str();
    }

    std::vector<Ipc::PackInfo> mailings()
    {
        return world->packInfos(capturetest::CaptureWorld::DB_NAME);
    }

    // The environment cupsd gives the backend for a job of nobody, who it knew by peer
    // credentials: for running the installed backend as cupsd would.
    std::map<std::string, std::optional<std::string>> backendRunEnvironment() const
    {
        std::map<std::string, std::optional<std::string>> env;
        for (const auto& [name, value] : backendEnvironment)
            env[name] = value;
        env["PRINTER"] = queue;
        env["AUTH_USERNAME"] = "nobody";
        env["AUTH_UID"] = std::to_string(uid);
        return env;
    }

    fs::path jobsFolder() const { return prn::Printer::open(prn::toUtf16(queue))->folder() / "jobs"; }
    bool spoolIsEmpty() const { return fs::is_empty(jobsFolder()); }

    // No process runs the installed backend any more.
    bool backendGone() const
    {
        const fs::path backend = server->backendDir() / "vellomar";
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error) == backend)
                return false;
        }
        return true;
    }

    // A letter long enough that its drawing is still going when the test acts on the job.
    fs::path longLetter() const
    {
        const fs::path file = dir.path() / "long.pdf";
        std::vector<pdftest::PaperPoints> sizes(1000, pdftest::A4);
        pdftest::writePdf(file, sizes, [](cairo_t* cr, int page) {
            for (int line = 0; line < 40; ++line)
                pdftest::showText(cr, 72, 72 + line * 18, 11,
                                  ("Page " + std::to_string(page + 1) + " line " + std::to_string(line)).c_str());
        });
        return file;
    }

    // True once the drawing has begun: its pages are captured as they come, into a mailing
    // begun with the document.
    bool drawingBegan()
    {
        return waitUntil([&] { return !mailings().empty(); }, 60s);
    }

    // Nothing left behind, no mailing in "new", and the queue still printing.
    void expectNothingLeft(int job)
    {
        expectNothingLeftBehind();
        for (const auto& mailing : mailings())
            EXPECT_NE(mailing.folder, "new") << mailing.title;
        const auto listed = server->run({"/usr/bin/lpstat", "-p", queue});
        EXPECT_EQ(listed.out.find("disabled"), std::string::npos) << "job " << job << " stopped the queue\n"
                                                                   << listed.out;
    }

    // The job's mailing was begun and then aborted: one mailing more than `before`, titled as
    // the job, in "deleted"; and nothing else left behind.
    void expectOneDeletedMailing(int job, std::size_t before)
    {
        // The backend ends the mailing on its way out.
        EXPECT_TRUE(waitUntil([&] { return backendGone(); }, 30s)) << "a backend process is left";
        const auto stored = mailings();
        ASSERT_EQ(stored.size(), before + 1) << "job " << job << ": one mailing, aborted";
        for (const auto& mailing : stored) {
            EXPECT_EQ(mailing.folder, "deleted") << "job " << job;
            EXPECT_EQ(mailing.title, queue + ": Invoice 7") << "job " << job;
            EXPECT_NE(mailing.status, 100) << "job " << job << " status " << mailing.status;
        }
        expectNothingLeft(job);
    }

    // No backend process, spool job or named object of the queue.
    void expectNothingLeftBehind()
    {
        EXPECT_TRUE(waitUntil([&] { return backendGone(); }, 30s)) << "a backend process is left";
        EXPECT_TRUE(spoolIsEmpty()) << "a spool job is left";
        // The named objects of the printer's jobs are POSIX shared memory and semaphores.
        for (const auto& entry : fs::directory_iterator("/dev/shm"))
            EXPECT_EQ(entry.path().filename().string().find(queue), std::string::npos) << entry.path();
    }

    std::string queue = queueOfThisTest();
    testfs::TempDir dir;
    fs::path usersRoot = dir.path() / "users";
    fs::path programData;
    std::vector<User> users;
    testcups::PrivateCupsd::Result lastLp;
    fs::path runtimeRoot = dir.path() / "run";
    std::string spoolRoot = (dir.path() / "spool").string();
    prntest::ScopedEnv spool{"VL_SPOOL_ROOT", spoolRoot};
    uid_t uid = 0;
    gid_t gid = 0;
    std::string node;
    std::map<std::string, std::string> backendEnvironment;
    std::optional<capturetest::CaptureWorld> world;
    std::optional<testcups::PrivateCupsd> server;
};

TEST_F(CupsRoad, APdfPrintedByAUserBecomesTheirMailing)
{
    const fs::path file = dir.path() / "three-pages.pdf";
    roadtest::writeThreePageLetter(file);
    const int job = print(file);
    ASSERT_NE(job, 0);
    ASSERT_EQ(jobEnd(job), "Job completed.") << server->errorLog();

    const auto stored = mailings();
    ASSERT_EQ(stored.size(), 1u);
    const auto& mailing = stored[0];
    EXPECT_EQ(mailing.title, "Vellomar: Invoice 7");
    EXPECT_EQ(mailing.folder, "new");
    EXPECT_EQ(mailing.status, 100);
    EXPECT_EQ(mailing.pageCount, 3);
    EXPECT_EQ(mailing.cfgId, node) << "the mailing belongs to the user who printed";
    const auto why = notShownBecause(job);
    ASSERT_TRUE(why) << server->errorLog();
    EXPECT_EQ(why->rfind("the user has no session", 0), 0u) << *why;

    std::vector<std::string> pages;
    for (int n = 1; n <= 3; ++n) {
        auto page = world->page(capturetest::CaptureWorld::DB_NAME, mailing.id, "DDT32000" + std::to_string(n) + ".TDD");
        ASSERT_TRUE(page) << n;
        pages.push_back(*page);
    }
    // CUPS's chain sets every page on the job's paper, the queue's A4 (the Letter page centred).
    const auto rebuilt =
        roadtest::expectPagesReadAsThePdf(pages, file, {roadtest::A4_FRAME, roadtest::A4_FRAME, roadtest::A4_FRAME});
    for (std::size_t n = 0; n < rebuilt.size(); ++n)
        EXPECT_TRUE(rebuilt[n].checked) << "page " << n + 1;
    if (rebuilt.size() == 3)
        roadtest::expectOneImageOf(rebuilt[2].bytes, 64, roadtest::LETTER_IMAGE_RGB, 0);
    EXPECT_TRUE(spoolIsEmpty());
    EXPECT_TRUE(waitUntil([&] { return backendGone(); }, 30s));
}

// Several users print to one queue: each job becomes the mailing of the user the print server
// authenticated, in that user's own configuration node, and every user's capture is logged.
// A name the server cannot confirm (lp -U another user) is refused, and root's job is aborted
// with the reason in the job's state: nothing of it is drawn as root.
TEST_F(CupsRoad, EachJobBecomesTheMailingOfTheUserWhoPrintedItAndNoOneElses)
{
    const fs::path file = dir.path() / "three-pages.pdf";
    roadtest::writeThreePageLetter(file);
    for (const auto& user : users) {
        SCOPED_TRACE(user.name);
        const std::size_t before = mailings().size();
        const int job = print(file, &user);
        ASSERT_NE(job, 0);
        ASSERT_EQ(jobEnd(job), "Job completed.") << server->errorLog();
        const auto stored = mailings();
        ASSERT_EQ(stored.size(), before + 1);
        const auto made = std::find_if(stored.begin(), stored.end(), [&](const Ipc::PackInfo& mailing) {
            return mailing.cfgId == nodeOf(user);
        });
        ASSERT_NE(made, stored.end()) << "no mailing in " << user.name << "'s node";
        EXPECT_EQ(made->folder, "new");
        EXPECT_EQ(made->pageCount, 3);
    }

    // nobody claiming to be another user.
    for (const char* claimed : {"daemon", "root"}) {
        SCOPED_TRACE(claimed);
        const std::size_t before = mailings().size();
        const int job = print(file, &users[0], {"-U", claimed});
        if (job != 0)
            EXPECT_NE(jobEnd(job), "Job completed.") << server->errorLog();
        else
            EXPECT_NE(lastLp.exitCode, 0);
        EXPECT_EQ(mailings().size(), before) << lastLp.out << lastLp.err;
    }

    // root itself, known to the server by its peer credentials.
    const std::size_t before = mailings().size();
    const auto sent = server->run({"/usr/bin/lp", "-d", queue, "-t", "Invoice 7", file.string()});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    const int rootJob = requestId(sent.out);
    ASSERT_NE(rootJob, 0) << sent.out;
    EXPECT_EQ(jobEnd(rootJob).rfind("Job aborted", 0), 0u) << server->errorLog();
    EXPECT_NE(server->jobStateMessage(rootJob).find("uid 0"), std::string::npos) << server->jobStateMessage(rootJob);
    EXPECT_EQ(mailings().size(), before);
    expectNothingLeftBehind();

    // Both users' captures are in the one capture log, whoever made it first.
    const std::string captureLog = testchild::readFile(programData / "Vellomar" / "log" / "LettroveCapture.log");
    std::size_t created = 0;
    for (std::size_t at = captureLog.find("CreateDoc called with"); at != std::string::npos;
         at = captureLog.find("CreateDoc called with", at + 1))
        ++created;
    EXPECT_EQ(created, users.size()) << captureLog;
}

// A capture that fails says why in the job's state and the printer log, by the job's CUPS id:
// the service named in the user's client file does not answer, or knows no configuration of
// the user.
TEST_F(CupsRoad, ACaptureThatFailsSaysWhyInTheJobsState)
{
    const fs::path clientFile = usersRoot / users[1].name / "Vellomar" / "VLClientConfig.json";
    const std::string client = testchild::readFile(clientFile);
    const fs::path file = dir.path() / "three-pages.pdf";
    roadtest::writeThreePageLetter(file);
    const struct {
        const char* what;
        std::function<void()> breakIt;
        std::string reason;
    } cases[] = {
        {"service unreachable",
         [&] {
             std::ofstream(clientFile, std::ios::trunc)
                 << std::regex_replace(client, std::regex("127\\.0\\.0\\.1:[0-9]+"),
                                       "127.0.0.1:" + std::to_string(testnet::freeTcpPort()));
         },
         "Error while getting initial app cfg. app request failed"},
        {"no user configuration",
         [&] {
             // The service knows no configuration node by the id the client file names.
             std::ofstream(clientFile, std::ios::trunc)
                 << "{\"" << vlmeta::CFGID_KEY << "\":\"u=stranger/o=nowhere/a=none\"," << client.substr(1);
         },
         "Error while getting initial app cfg. No user configuration found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.breakIt();
        const int job = print(file, &users[1]);
        ASSERT_NE(job, 0);
        EXPECT_EQ(jobEnd(job).rfind("Job aborted", 0), 0u) << server->errorLog();
        const std::string why = "job " + std::to_string(job) + ": the print processor could not capture it: " + c.reason;
        EXPECT_NE(server->jobStateMessage(job).find(why), std::string::npos) << server->jobStateMessage(job);
        const std::string printerLog = testchild::readFile(programData / "Vellomar" / "Log" / "LettrovePrinter.log");
        EXPECT_NE(printerLog.find("vellomar backend: " + why), std::string::npos) << printerLog;
        EXPECT_TRUE(mailings().empty());
        expectNothingLeftBehind();
    }
}

// PDFs the queue must read as well as cairo's: one written by Qt (text, a filled shape, an
// image kept as JPEG; A4 and Letter, both set on the queue's A4 by CUPS's chain) and a page
// whose text lies inside 10,000 nested clips.
// Each becomes the user's mailing page for page, and leaves nothing behind.
TEST_F(CupsRoad, PdfsOfOtherMakersAndShapesBecomeMailingsPageForPage)
{
    const fs::path byQt = dir.path() / "qt.pdf";
    testchild::ChildRun write({VL_TEST_QT_PDF_PATH, byQt.string()}, {}, dir.path());
    ASSERT_EQ(write.wait(), 0) << write.err();
    const fs::path clips = dir.path() / "clips.pdf";
    roadtest::writeNestedClipPdf(clips, 10000);

    const struct {
        fs::path file;
        std::vector<roadtest::PaperFrame> papers;
        int imagePage;  // 1-based; 0: none
    } cases[] = {{byQt, {roadtest::A4_FRAME, roadtest::A4_FRAME}, 2}, {clips, {roadtest::A4_FRAME}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        std::set<std::string> before;
        for (const auto& mailing : mailings())
            before.insert(mailing.id);
        const int job = print(c.file);
        ASSERT_NE(job, 0);
        ASSERT_EQ(jobEnd(job), "Job completed.") << server->errorLog();
        const auto stored = mailings();
        const auto made = std::find_if(stored.begin(), stored.end(),
                                       [&](const Ipc::PackInfo& mailing) { return !before.count(mailing.id); });
        ASSERT_NE(made, stored.end()) << "no mailing made";
        EXPECT_EQ(made->folder, "new");
        EXPECT_EQ(made->status, 100);
        ASSERT_EQ(made->pageCount, static_cast<int>(c.papers.size()));
        std::vector<std::string> pages;
        for (std::size_t n = 1; n <= c.papers.size(); ++n) {
            auto page = world->page(capturetest::CaptureWorld::DB_NAME, made->id, "DDT32000" + std::to_string(n) + ".TDD");
            ASSERT_TRUE(page) << n;
            pages.push_back(*page);
        }
        const auto rebuilt = roadtest::expectPagesReadAsThePdf(pages, c.file, c.papers);
        if (c.imagePage && rebuilt.size() == c.papers.size()) {
            // JPEG keeps one colour within a few levels.
            roadtest::expectOneImageOf(rebuilt[c.imagePage - 1].bytes, 64, roadtest::QT_PDF_IMAGE_RGB, 6);
        }
        expectNothingLeftBehind();
    }
}

// The user's session runs the agent; the desktop program (a stand-in) is started in it on the
// mailing, with the configuration node of the queue.
TEST_F(CupsRoad, TheDesktopProgramShowsTheMailingInTheUsersSession)
{
    const fs::path runtime = runtimeRoot / std::to_string(uid);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ASSERT_EQ(::chown(runtime.c_str(), uid, gid), 0);
    const fs::path previewOut = runtime / "preview.jsonl";
    testchild::ChildRun agent({"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                               "--clear-groups", VL_SESSION_AGENT_PATH, "--gui", VL_FAKE_PREVIEW_PATH},
                              {{"XDG_RUNTIME_DIR", runtime.string()}, {"VL_FAKE_PREVIEW_OUT", previewOut.string()}},
                              dir.path());
    // The agent would outlive a failed test: it is asked to end whatever happens.
    struct EndAgent {
        testchild::ChildRun& run;
        ~EndAgent() { run.kill(SIGTERM); }
    } endAgent{agent};
    ASSERT_TRUE(agent.waitForOutput("listening on")) << agent.err();

    const fs::path file = dir.path() / "three-pages.pdf";
    roadtest::writeThreePageLetter(file);
    const int job = print(file);
    ASSERT_NE(job, 0);
    ASSERT_EQ(jobEnd(job), "Job completed.") << server->errorLog();
    EXPECT_FALSE(notShownBecause(job)) << *notShownBecause(job);

    std::string line;
    const std::string shown = capturetest::previewPackId(previewOut, node, line);
    const auto stored = mailings();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(shown, stored[0].id) << line << agent.out();
    EXPECT_EQ(stored[0].folder, "new");
    agent.kill(SIGTERM);
    EXPECT_EQ(agent.wait(), 0) << "the agent ends on SIGTERM: " << agent.err();
}

// Documents the queue cannot print: each job is aborted with the reason (the backend's, or the
// filter's before it) logged as the job's error; its mailing, begun with the job, ends in
// "deleted"; nothing else is left.
TEST_F(CupsRoad, ADocumentThatCannotBePrintedAbortsItsJobAndItsMailing)
{
    const fs::path whole = dir.path() / "whole.pdf";
    roadtest::writeThreePageLetter(whole);
    const std::string bytes = testchild::readFile(whole);
    const fs::path cut = dir.path() / "cut.pdf";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    const fs::path locked = dir.path() / "locked.pdf";
    testchild::ChildRun encrypt({"/usr/bin/qpdf", "--encrypt", "secret", "owner", "256", "--", whole.string(),
                                 locked.string()},
                                {}, dir.path());
    ASSERT_EQ(encrypt.wait(), 0) << encrypt.err();

    const struct {
        fs::path file;
        const char* reason;
    // CUPS's pdftopdf cannot open either, and says why; the backend then gets nothing.
    } cases[] = {{cut, "damaged file"}, {locked, "invalid password"}};
    for (const auto& c : cases) {
        const std::size_t before = mailings().size();
        const int job = print(c.file);
        ASSERT_NE(job, 0) << c.file;
        EXPECT_EQ(jobEnd(job).rfind("Job aborted", 0), 0u) << c.file << server->errorLog();
        // The backend's "ERROR:" line, logged by cupsd as an error of the job.
        const std::regex why("\\nE \\[[^\\]]*\\] \\[Job " + std::to_string(job) + "\\] [^\\n]*" + c.reason);
        EXPECT_TRUE(std::regex_search(server->errorLog(), why)) << c.file << server->errorLog();
        expectOneDeletedMailing(job, before);
    }
}

// A page of more paper than the driver prints (five metres square) reaches the backend only
// from outside CUPS's chain, which sets every page on the job's paper: run as cupsd runs it,
// the backend fails with the driver's reason and aborts the mailing it began.
TEST_F(CupsRoad, APageOfMorePaperThanTheDriverPrintsFailsTheBackend)
{
    const fs::path huge = dir.path() / "huge.pdf";
    pdftest::writePdf(huge, {pdftest::A4, {14173, 14173}},
                      [](cairo_t* cr, int) { pdftest::showText(cr, 72, 72, 11, "Invoice 7"); });
    const auto env = backendRunEnvironment();
    testchild::ChildRun backend({(server->backendDir() / "vellomar").string(), "41", "nobody", "Invoice 7", "1", "",
                                 huge.string()},
                                env, dir.path());
    EXPECT_EQ(backend.wait(60s), 1) << backend.err();
    EXPECT_NE(backend.err().find("ERROR: the driver refused the paper of page 2"), std::string::npos) << backend.err();
    expectOneDeletedMailing(41, 0);
}

// A job cancelled while it is drawn is captured as far as it came, and that mailing is
// aborted ("deleted") with the job.
TEST_F(CupsRoad, AJobCancelledWhileItIsDrawnLeavesADeletedMailing)
{
    const int job = print(longLetter());
    ASSERT_NE(job, 0);
    ASSERT_TRUE(drawingBegan()) << server->errorLog();
    const auto cancelled = server->run({"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                        "--regid=" + std::to_string(gid), "--clear-groups", "/usr/bin/cancel",
                                        queue + "-" + std::to_string(job)});
    ASSERT_EQ(cancelled.exitCode, 0) << cancelled.err;
    EXPECT_NE(jobEnd(job), "Job completed.") << server->errorLog();
    expectOneDeletedMailing(job, 0);
}

} // namespace

namespace {

// cupsd stopping while a job is drawn stops its backend; the job's mailing is aborted, and
// nothing else is left behind.
TEST_F(CupsRoad, APrintServerStoppingMidJobAbortsItsMailingAndLeavesNothing)
{
    const int job = print(longLetter());
    ASSERT_NE(job, 0);
    ASSERT_TRUE(drawingBegan()) << server->errorLog();
    ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);
    // cupsd ends the job's processes at once; the queue's next job removes what they left.
    EXPECT_TRUE(waitUntil([&] { return backendGone(); }, 30s));
    const fs::path file = dir.path() / "three-pages.pdf";
    roadtest::writeThreePageLetter(file);
    const auto env = backendRunEnvironment();
    testchild::ChildRun next({(server->backendDir() / "vellomar").string(), std::to_string(job + 1), "nobody",
                              "Invoice 7", "1", "", file.string()},
                             env, dir.path());
    EXPECT_EQ(next.wait(60s), 0) << next.err();
    EXPECT_NE(next.err().find("left by a stopped backend"), std::string::npos) << next.err();
    auto stored = mailings();
    ASSERT_EQ(stored.size(), 2u) << "the stopped job's and the next job's";
    std::sort(stored.begin(), stored.end(),
              [](const Ipc::PackInfo& a, const Ipc::PackInfo& b) { return a.folder < b.folder; });
    EXPECT_EQ(stored[0].folder, "deleted") << "the stopped job's mailing is aborted";
    EXPECT_EQ(stored[1].folder, "new");
    EXPECT_EQ(stored[1].pageCount, 3);
    expectNothingLeftBehind();
}

// With the database server gone the capture cannot store the mailing: the job is aborted with
// the reason in the log, and nothing stays in the spool folder.
TEST_F(CupsRoad, AJobWhoseDatabaseServerIsDownIsAbortedAndLeavesNothing)
{
    ::kill(world->dbServer().pid(), SIGKILL);
    world->dbServer().reap();
    const fs::path file = dir.path() / "three-pages.pdf";
    roadtest::writeThreePageLetter(file);
    const int job = print(file);
    ASSERT_NE(job, 0);
    EXPECT_EQ(jobEnd(job).rfind("Job aborted", 0), 0u) << server->errorLog();
    const std::string failed = "job " + std::to_string(job) + ": the print processor could not capture it";
    EXPECT_NE(server->errorLog().find("[Job " + std::to_string(job) + "] " + failed), std::string::npos)
        << server->errorLog();
    EXPECT_NE(server->jobStateMessage(job).find(failed), std::string::npos) << server->jobStateMessage(job);
    // The printer log, where the print processor and the capture say why, names the CUPS job.
    const std::string printerLog =
        testchild::readFile(programData / "Vellomar" / "Log" / "LettrovePrinter.log");
    EXPECT_NE(printerLog.find("[CUPSBACKEND:"), std::string::npos) << printerLog;
    EXPECT_NE(printerLog.find("vellomar backend: " + failed), std::string::npos) << printerLog;
    expectNothingLeft(job);
}

} // namespace

namespace {

// The kernel's peak resident size (kilobytes) of a program run to its end, and its exit code.
std::pair<long, int> peakResidentSize(const std::vector<std::string>& argv,
                                      const std::map<std::string, std::optional<std::string>>& env,
                                      const fs::path& workDir)
{
    const fs::path figure = workDir / "peak-rss";
    std::vector<std::string> wrapped{VL_TEST_PEAK_RSS_PATH, figure.string()};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    testchild::ChildRun run(wrapped, env, workDir);
    const int code = run.wait(120s);
    EXPECT_EQ(code, 0) << argv[0] << ": " << run.err();
    return {std::stol("0" + testchild::readFile(figure)), code};
}

// Images that declare far more pixels than their page shows are drawn at the size shown:
// the backend's peak memory stays within four times what poppler's own rasteriser needs for
// the page at 150 dpi, and a bilevel scan is stored as bilevel, not as a colour page.
TEST_F(CupsRoad, MemoryFollowsThePageShownNotTheImageSizeDeclared)
{
    const fs::path colour = dir.path() / "declared-colour.pdf", stencil = dir.path() / "declared-mask.pdf",
                   scan = dir.path() / "scan.pdf";
    roadtest::writeDeclaredImagePdf(colour, false);
    roadtest::writeDeclaredImagePdf(stencil, true);
    roadtest::writeScanPdf(scan);
    const struct {
        fs::path file;
        std::size_t mostStoredBytes;
    } cases[] = {{colour, 9u << 20}, {stencil, 10u << 20}, {scan, 6u << 20}};
    const auto env = backendRunEnvironment();
    int job = 900;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        const auto [baseline, rendered] =
            peakResidentSize({"/usr/bin/pdftoppm", "-r", "150", c.file.string(), (dir.path() / "raster").string()},
                             {}, dir.path());
        std::set<std::string> before;
        for (const auto& mailing : mailings())
            before.insert(mailing.id);
        const auto [ours, printed] = peakResidentSize(
            {(server->backendDir() / "vellomar").string(), std::to_string(++job), "nobody", "Invoice 7", "1", "",
             c.file.string()},
            env, dir.path());
        ASSERT_EQ(printed, 0);
        EXPECT_LE(ours, 4 * baseline) << "backend " << ours << " KB, pdftoppm -r 150 " << baseline << " KB";
        const auto stored = mailings();
        const auto made = std::find_if(stored.begin(), stored.end(),
                                       [&](const Ipc::PackInfo& mailing) { return !before.count(mailing.id); });
        ASSERT_NE(made, stored.end()) << "no mailing made";
        EXPECT_EQ(made->folder, "new");
        ASSERT_EQ(made->pageCount, 1);
        const auto page = world->page(capturetest::CaptureWorld::DB_NAME, made->id, "DDT320001.TDD");
        ASSERT_TRUE(page);
        EXPECT_LE(page->size(), c.mostStoredBytes);
        expectNothingLeftBehind();
    }
}

} // namespace

namespace {

// What lp sends besides one PDF reaches the mailing as CUPS's filter chain prepares it for any
// printer: every document of the job, the pages a range names, pages set number-up, PostScript
// and plain text, read back with the words of the documents.
TEST_F(CupsRoad, EveryDocumentAndOptionOfAJobReachesTheMailing)
{
    const fs::path letter = dir.path() / "three-pages.pdf";
    roadtest::writeThreePageLetter(letter);
    const std::string groffSource = pdftest::groffLetter(1);
    const fs::path groff = dir.path() / "groff.pdf", postScript = dir.path() / "letter.ps",
                   postScriptAsPdf = dir.path() / "letter-gs.pdf", text = dir.path() / "letter.txt";
    pdftest::groffPdf(groffSource, groff);
    pdftest::groffPostScript(groffSource, postScript);
    pdftest::ghostscriptPdf(groffSource, postScriptAsPdf);
    const std::string plain = "Dear Ms Lee,\n\nthe affluent office in Fjordby sends its Gr\u00fc\u00dfe and an offer of "
                              "4,250.75 \u20ac\nfor fifty waffle irons.\tYours sincerely,\n\fAnna Office\n";
    std::ofstream(text, std::ios::binary) << plain;
    // pdftotext ends every page with a form feed.
    const auto pagesOf = [](const fs::path& file) {
        const std::string text = pdftest::pdftotext(file);
        return static_cast<int>(std::count(text.begin(), text.end(), '\f'));
    };
    const auto wordsOfPdfs = [](const std::vector<fs::path>& files) {
        std::string all;
        for (const fs::path& file : files)
            all += pdftest::pdftotext(file);
        return pdftest::wordsOf(all);
    };

    const struct {
        const char* name;
        std::vector<std::string> options;
        std::vector<fs::path> files;
        int pages;
        std::vector<std::string> words;
    } cases[] = {
        {"two documents", {}, {letter, groff}, 3 + pagesOf(groff), wordsOfPdfs({letter, groff})},
        {"a page range", {"page-ranges=2"}, {letter}, 1, pdftest::wordsOf(pdftest::pdftotextPage(letter, 2))},
        {"two pages a sheet", {"number-up=2"}, {letter}, 2, wordsOfPdfs({letter})},
        {"PostScript", {}, {postScript}, pagesOf(postScriptAsPdf), wordsOfPdfs({postScriptAsPdf})},
        {"plain text", {}, {text}, 2, pdftest::wordsOf(plain)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::string> before;
        for (const auto& mailing : mailings())
            before.insert(mailing.id);
        const int job = print(c.options, c.files);
        ASSERT_NE(job, 0);
        ASSERT_EQ(jobEnd(job), "Job completed.") << server->errorLog();
        ASSERT_TRUE(waitUntil([&] { return backendGone(); }, 30s));
        std::vector<std::string> stored;
        int pages = 0;
        for (const auto& mailing : mailings()) {
            if (before.count(mailing.id))
                continue;
            EXPECT_EQ(mailing.folder, "new");
            for (int n = 1; n <= mailing.pageCount; ++n) {
                auto page = world->page(capturetest::CaptureWorld::DB_NAME, mailing.id,
                                        "DDT32000" + std::to_string(n) + ".TDD");
                ASSERT_TRUE(page) << n;
                stored.push_back(std::move(*page));
            }
            pages += mailing.pageCount;
        }
        EXPECT_EQ(pages, c.pages);
        vlmetatest::PageList source(stored);
        std::vector<std::string> words;
        for (std::uint32_t n = 1; n <= stored.size(); ++n) {
            const auto page = vlmeta::rebuildPage(emf::ByteView(stored[n - 1]), n, source);
            // Run by run: a sheet of two pages holds them turned, which a reader by lines of
            // the page would read across.
            const auto read = pdftest::wordsOf(pdftest::textOf(page.bytes));
            words.insert(words.end(), read.begin(), read.end());
        }
        std::sort(words.begin(), words.end());
        EXPECT_GE(pdftest::wordAgreement(words, c.words), 0.995)
            << ::testing::PrintToString(words) << "\n---\n" << ::testing::PrintToString(c.words);
        expectNothingLeftBehind();
    }
}

} // namespace
