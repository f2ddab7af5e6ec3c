// vl_cups_queue on a private print server: the queue it adds is listed and enabled, with its
// backend in the server's program folder (root-only, so that cupsd runs it as root) and the
// spool folder's printer record beside it, and the session agent's autostart entry in the
// system's autostart folder, whose Exec line starts an agent that serves the user's session;
// remove takes all four away again.

#include "printer/cups/queue/QueueSetup.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/platform/tests/ScopedEnv.h"
#include "tests/support/cups/PrivateCupsd.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The arguments of a desktop entry's Exec line, read as a session's autostart reads them: the
// value's own escapes first, then words split at spaces, "…" quoting with \-escapes inside,
// %% for a percent sign.
std::vector<std::string> execArguments(const std::string& entryText)
{
    std::istringstream in(entryText);
    std::string line;
    while (std::getline(in, line) && line.rfind("Exec=", 0) != 0) {
    }
    if (line.rfind("Exec=", 0) != 0)
        return {};
    std::string value;
    for (std::size_t i = 5; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            const char c = line[++i];
            value += c == 's' ? ' ' : c == 't' ? '\t' : c;
        } else {
            value += line[i];
        }
    }
    std::vector<std::string> words(1);
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"')
            quoted = !quoted;
        else if (quoted && c == '\\' && i + 1 < value.size())
            words.back() += value[++i];
        else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%')
            words.back() += value[++i];
        else if (!quoted && c == ' ')
            words.emplace_back();
        else
            words.back() += c;
    }
    std::erase(words, std::string());
    return words;
}

// The program the Exec line names is the session agent: started with a runtime folder, it
// serves the socket there.
void expectAgentServesASession(const std::vector<std::string>& argv, const fs::path& work)
{
    ASSERT_GE(argv.size(), 3u);
    EXPECT_EQ(fs::path(argv[0]).filename(), "vl_session_agent");
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (argv[i].rfind("--", 0) != 0) {
            EXPECT_TRUE(fs::is_regular_file(argv[i]) && ::access(argv[i].c_str(), X_OK) == 0) << argv[i];
        }
    }
    const fs::path runtime = work / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    testchild::ChildRun agent(argv, {{"XDG_RUNTIME_DIR", runtime.string()}}, work);
    EXPECT_TRUE(agent.waitForOutput("listening on")) << agent.err();
    EXPECT_TRUE(fs::is_socket(runtime / "vellomar" / "desktop.sock"));
    agent.kill(SIGTERM);
    EXPECT_EQ(agent.wait(), 0) << agent.err();
}

TEST(QueueInstall, AddAndRemoveTheQueueOnTheServerCupsServerNames)
{
    if (!testcups::cupsInstalled())
        GTEST_SKIP() << "cupsd is not installed";
    testcups::PrivateCupsd server;
    testfs::TempDir spool;
    prntest::ScopedEnv spoolRoot("VL_SPOOL_ROOT", spool.path().string());
    auto env = server.environment();
    env["VL_SPOOL_ROOT"] = spool.path().string();
    // The entry goes to the first configuration folder of the list.
    env["XDG_CONFIG_DIRS"] = (spool.path() / "xdg").string() + ":/etc/xdg";
    const fs::path backend = server.backendDir() / "vellomar";
    const fs::path autostart = spool.path() / "xdg" / "autostart" / "vellomar-session-agent.desktop";

    testchild::ChildRun help({VL_CUPS_QUEUE_PATH, "--help"}, env, spool.path());
    ASSERT_EQ(help.wait(), 0);
    for (const char* variable : {"CUPS_SERVER", "CUPS_SERVERBIN", "XDG_CONFIG_DIRS"})
        EXPECT_NE(help.out().find(variable), std::string::npos) << variable;

    testchild::ChildRun add({VL_CUPS_QUEUE_PATH, "add"}, env, spool.path());
    ASSERT_EQ(add.wait(60s), 0) << add.err() << server.errorLog();
    const auto listed = server.run({"/usr/bin/lpstat", "-p", "Vellomar"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("printer Vellomar"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("enabled"), std::string::npos) << listed.out;
    struct stat program {};
    ASSERT_EQ(::stat(backend.c_str(), &program), 0);
    EXPECT_EQ(program.st_mode & 07777, 0700u);
    const auto printer = prn::Printer::open(u"Vellomar");
    ASSERT_TRUE(printer);
    EXPECT_TRUE(printer->value(u"VLDLLName"));
    EXPECT_EQ(printer->value(u"VLDocumentNamePrefix")->bytes, prn::PrinterValue::text(u"<<PRINTER_NAME>>: ").bytes);
    // The values the printer declares besides those its programs read.
    EXPECT_EQ(printer->value(u"VLResolutions")->bytes, prn::PrinterValue::text(u"High, 600 x 600 dpi").bytes);
    for (const char16_t* program : {u"VLAppExeFile", u"VLAppStarterFile"}) {
        const auto value = printer->value(program);
        ASSERT_TRUE(value) << prn::toUtf8(program);
        const std::u16string text(reinterpret_cast<const char16_t*>(value->bytes.data()), value->bytes.size() / 2 - 1);
        EXPECT_EQ(::access(prn::toUtf8(text).c_str(), X_OK), 0) << prn::toUtf8(text);
    }
    EXPECT_EQ(printer->value(u"VLShowVLClient")->bytes, prn::PrinterValue::dword(1).bytes);
    // The font list the page compression looks for.
    EXPECT_TRUE(fs::is_regular_file(spool.path() / "drivers" / "3" / "VLFonts.dat"));
    // The queue's authenticating policy is the server's, once however often a queue is added.
    testchild::ChildRun addAgain({VL_CUPS_QUEUE_PATH, "add"}, env, spool.path());
    ASSERT_EQ(addAgain.wait(60s), 0) << addAgain.err() << server.errorLog();
    const std::string configuration = testchild::readFile(server.root() / "etc" / "cupsd.conf");
    const auto policy = configuration.find("<Policy vellomar>");
    EXPECT_NE(policy, std::string::npos) << configuration;
    EXPECT_EQ(configuration.find("<Policy vellomar>", policy + 1), std::string::npos) << configuration;
    ASSERT_TRUE(fs::exists(autostart));
    EXPECT_NE(testchild::readFile(autostart).find("\nType=Application\n"), std::string::npos);
    expectAgentServesASession(execArguments(testchild::readFile(autostart)), spool.path());

    testchild::ChildRun remove({VL_CUPS_QUEUE_PATH, "remove"}, env, spool.path());
    ASSERT_EQ(remove.wait(60s), 0) << remove.err();
    EXPECT_NE(server.run({"/usr/bin/lpstat", "-p", "Vellomar"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(backend));
    EXPECT_FALSE(prn::Printer::open(u"Vellomar"));
    EXPECT_FALSE(fs::exists(autostart));
    testchild::ChildRun again({VL_CUPS_QUEUE_PATH, "remove"}, env, spool.path());
    EXPECT_EQ(again.wait(60s), 0) << "a queue already gone is no error: " << again.err();
}

// Program paths a package may well have (a space in a folder) or that the format reserves
// characters for come back from the Exec line as they were; one no entry can carry is refused.
TEST(SessionAutostart, TheExecLineCarriesEveryPathAsItIs)
{
    const vlcups::AgentPrograms programs{"/opt/Vellomar Suite/bin/vl_session_agent", "/opt/a$b\"c`d\\e%f/VLPreview",
                                         "/usr/lib/vellomar/vl_docevent", "/opt/it's (100%)/VLStarter"};
    const std::vector<std::string> expected{programs.agent.string(),          "--gui",
                                            programs.desktopProgram.string(), "--docevent",
                                            programs.docEvent.string(),       "--starter",
                                            programs.starter.string()};
    EXPECT_EQ(execArguments(vlcups::autostartEntry(programs)), expected) << vlcups::autostartEntry(programs);

    vlcups::AgentPrograms broken = programs;
    broken.desktopProgram = "/opt/line\nbreak/VLPreview";
    EXPECT_THROW(vlcups::autostartEntry(broken), vlcups::QueueError);
}

// The entry an installed copy writes, and one whose paths need the format's quoting, pass the
// freedesktop checker that session managers follow.
TEST(SessionAutostart, TheEntryIsAValidDesktopEntry)
{
    const vlcups::AgentPrograms programs[] = {
        {"/usr/lib/vellomar/vl_session_agent", "/usr/bin/VLPreview", "/usr/lib/vellomar/vl_docevent",
         "/usr/lib/vellomar/VLStarter"},
        {"/opt/Vellomar Suite/vl_session_agent", "/opt/it's (100%)/VLPreview", "/opt/a$b\"c`d\\e/vl_docevent",
         "/opt/x/VLStarter"}};
    testfs::TempDir dir;
    for (const auto& entry : programs) {
        const fs::path file = dir.path() / vlcups::AUTOSTART_ENTRY;
        std::ofstream(file) << vlcups::autostartEntry(entry);
        testchild::ChildRun check({"/usr/bin/desktop-file-validate", file.string()}, {}, dir.path());
        EXPECT_EQ(check.wait(30s), 0) << vlcups::autostartEntry(entry) << check.out() << check.err();
    }
}

} // namespace
