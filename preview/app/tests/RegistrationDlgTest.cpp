// The user registration dialog against the real service (on the database server program,
// pointed at the operator simulator), with its boxes answered as a user would; the
// scripted service stand-in only for answers the real service never gives.
#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CfgApp.h"
#include "preview/app/registration/CDlgRegistrationInfo.h"
#include "preview/app/registration/NewRegCodeDlg.h"
#include "preview/app/registration/RegisterSvcDlg.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "preview/app/registration/WaitForRegistrationDlg.h"
#include "preview/app/tests/StartUpTestSupport.h"
#include "preview/qtmfc/DialogResult.h"
#include "servicelib/commands/PartCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "tests/support/capture/ServiceProcess.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/ScriptedSvc.h"
#include "tests/support/svcstub/TestWait.h"
#include "tools/vlopsim/OpSim.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace pvtest {
namespace {

// show_ctrls with flags 1 (user registration), 2 (its code) and 4 (service registration).
const char* const kFixture = R"({"svc_registered": true, "nodes": {
    "u=ann/o=sales/a=acme": {"app": {"m": 0, "show_ctrls": [22, 0]}},
    "u=bob/o=sales/a=acme": {"app": {"m": 0, "show_ctrls": [2, 0]}},
    "u=cy/o=sales/a=acme": {"app": {"m": 0, "show_ctrls": [16, 0]}},
    "u=dee/o=sales/a=acme": {"app": {"m": 0, "show_ctrls": [22, 0]}, "reg": {"email": "dee@example.org"}}}})";

// Two setups share this fixture. Most tests start the real service with startRealService(), which
// needs the simulator built in SetUp(); the others build a ScriptedSvc of their own and leave svc_
// empty. Both dialogs are members, so a test that returns early on a failed ASSERT still gets them
// destroyed in TearDown().
class Registration : public StartUpTest {
protected:
    void SetUp() override
    {
        StartUpTest::SetUp();
        // Built before any service, because startRealService() hands the simulator's address to
        // the service when it starts it.
        sim_.emplace(vlopsim::OpSim::Options{});
    }
    void TearDown() override
    {
        // The dialogs go first: the main frame is their Qt parent and would delete them itself,
        // while the unique_ptrs own them too. The service goes before the simulator it was pointed
        // at. Resetting an empty member does nothing, so tests that opened no dialog or started no
        // service pass through here as well.
        dialog_.reset();
        svcDialog_.reset();
        svc_.reset();
        sim_.reset();
        StartUpTest::TearDown();
    }

    void startRealService(const std::string& fixture = kFixture)
    {
        ASSERT_TRUE(db_.process().listening());
        // The service's settings file lives in the program data folder: one per test, so
        // that tests of this program may run side by side.
        const char* shared = ::getenv("VL_PROGRAMDATA");
        ASSERT_NE(shared, nullptr);
        // The value just read is extended, not replaced, so a second call within one test would
        // append the test's name twice. It has to be set before svc_ is built, since a child
        // process takes its environment at the start.
        const std::string own = std::string(shared) + "/" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ::setenv("VL_PROGRAMDATA", own.c_str(), 1);
        svc_.emplace(capturetest::ServicePrograms{VL_SERVICE_PROGRAM, VL_VLDEMO_PROGRAM}, db_.port(), fixture,
                     sim().baseUrl(0), sim().baseUrl(0));
        // The port is known once the service object exists. Ann's sales node becomes the node in
        // use, whatever the fixture holds, so a test that opens the dialog for another node takes
        // a different path through it.
        useService("127.0.0.1:" + std::to_string(svc_->port()), "u=ann/o=sales/a=acme");
    }

    // Opens the dialog modeless and waits until it stopped waiting for the service or
    // closed.
    CDlgRegistrationInfo& open(const std::string& node, const std::string& email = std::string(),
                               const QString& code = QString())
    {
        // The new dialog is built before the assignment destroys the previous one, and a reference
        // returned by an earlier open() is dead from then on. Tests that open twice must finish
        // with the first dialog before the second call.
        dialog_ = std::make_unique<CDlgRegistrationInfo>(Cfg::Id(node, false), email, code, &app.mainFrame());
        dialog_->show();
        // Not waiting is no proof by itself, as it may also hold before the dialog has begun to
        // ask; hence the check on the title first. Visibility is the other way out, for a dialog
        // that closed itself. A timeout is not reported here but shows in the caller's checks.
        vltest::waitUntil([this] { return initialised() && (!dialog_->waiting() || !dialog_->isVisible()); });
        return *dialog_;
    }
    bool initialised() const { return !dialog_->windowTitle().endsWith(QStringLiteral("Registration")); }

    // Presses "Register User" and waits for the answer.
    void pressRegister()
    {
        // click() runs the handler before it returns, so a request that went out already shows in
        // waiting(). When the input is refused locally nothing is pending and the wait ends at
        // once.
        dialog_->registerButton()->click();
        vltest::waitUntil([this] { return !dialog_->waiting(); });
    }

    // Counts what reached the operator, whether it was granted or not: a call answered with an
    // injected fault counts too. Zero therefore means that the request was stopped before the
    // operator.
    int callsOf(const std::string& method) const
    {
        int calls = 0;
        for (const vlopsim::JournalEntry& entry : sim_->journal())
            calls += entry.rpcMethod == method;
        return calls;
    }
    int registerUserCalls() const { return callsOf("register_user"); }

    // The service registration dialog, shown modeless.
    RegisterSvcDlg& openSvc(const std::string& account = std::string())
    {
        svcDialog_ = std::make_unique<RegisterSvcDlg>(account, &app.mainFrame());
        svcDialog_->show();
        return *svcDialog_;
    }
    // Works like pressRegister(), and suits presses after which the dialog stays open. Tests that
    // expect it to close click the button themselves and wait for it to disappear.
    void pressSvcRegister()
    {
        svcDialog_->registerButton()->click();
        vltest::waitUntil([this] { return !svcDialog_->waiting(); });
    }
    // The list of boxes grows over the whole test, so this may return a box from an earlier step.
    // Where it matters that no new box came, tests compare the size of the list before and after.
    std::string lastBox() const { return prompts->shown().empty() ? std::string() : prompts->shown().back().text.toStdString(); }

    vlopsim::OpSim& sim() { return *sim_; }

    // Declared first and so destroyed last: the database server outlives the service that uses it,
    // also when TearDown() did not reset the members.
    testdb::ScratchDBServer db_;
    std::optional<vlopsim::OpSim> sim_;
    std::optional<capturetest::ServiceProcess> svc_;
    std::unique_ptr<CDlgRegistrationInfo> dialog_;
    std::unique_ptr<RegisterSvcDlg> svcDialog_;
};

// What the node's App and Reg parts make of the opened dialog.
TEST_F(Registration, TheNodesPartsShapeTheDialog)
{
    startRealService();
    // The second number of a show_ctrls value is 0 here; the first is a sum of bits. 22 = 2 + 4 +
    // 16 has flags 1, 2 and 4, so ann gets the dialog with the code. 2 is flag 1 alone: bob gets
    // the dialog without the code. 16 is flag 4 alone, which does not allow a user registration,
    // so cy is turned away.
    struct Case {
        const char* node;
        bool open;          // else closed at once with IDCANCEL and the message
        bool codeShown;
        const char* message;
    } const cases[] = {
        {"u=ann/o=sales/a=acme", true, true, ""},
        {"u=bob/o=sales/a=acme", true, false, ""},
        {"u=cy/o=sales/a=acme", false, false, CDlgRegistrationInfo::DISABLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // Taken anew for each node, since the boxes of earlier rounds stay in the list.
        const std::size_t boxes = prompts->shown().size();
        CDlgRegistrationInfo& dialog = open(c.node, "", QStringLiteral("4711"));
        EXPECT_EQ(dialog.isVisible(), c.open) << svc_->output();
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Registration (127.0.0.1)");
        if (c.open) {
            EXPECT_TRUE(dialog.isEnabled());
            EXPECT_EQ(prompts->shown().size(), boxes);
            EXPECT_EQ(dialog.codeEdit()->isVisible(), c.codeShown);
            EXPECT_EQ(dialog.codeLabel()->isVisible(), c.codeShown);
            EXPECT_EQ(dialog.accountEdit()->text().toStdString(), "acme");
            EXPECT_TRUE(dialog.accountEdit()->isReadOnly());
            EXPECT_FALSE(dialog.nodeEdit()->text().isEmpty());
            // Holds for bob as well: a code given by the caller is kept in the field even though
            // the field is hidden.
            EXPECT_EQ(dialog.codeEdit()->text().toStdString(), "4711");
        } else {
            EXPECT_EQ(dialog.result(), qtmfc::IDCANCEL);
            ASSERT_EQ(prompts->shown().size(), boxes + 1);
            EXPECT_EQ(lastBox(), c.message);
            EXPECT_TRUE(prompts->shown().back().systemModal);
            // The proc object can outlive the window while a request is pending. Its pointer back
            // must be cleared on closing, or a later reply would reach a dialog that is gone.
            EXPECT_EQ(dialog.proc()->dialog, nullptr);
        }
    }
    // Opening the dialog reads the node's parts but must not register anybody.
    EXPECT_EQ(registerUserCalls(), 0);
}

TEST_F(Registration, TheEmailMustHaveADotAfterItsAtSign)
{
    startRealService();
    CDlgRegistrationInfo& dialog = open("u=ann/o=sales/a=acme");
    ASSERT_TRUE(dialog.isVisible());
    // The inputs fail in different ways: no at sign, no dot at all, a dot that stands before the
    // at sign only, and nothing entered.
    for (const char* bad : {"ann", "ann@example", "ann.lee@example", ""}) {
        SCOPED_TRACE(bad);
        dialog.emailEdit()->setText(QString::fromLatin1(bad));
        // Moves the focus away first, so that finding it on the e-mail field afterwards proves
        // that the dialog put it there.
        dialog.codeEdit()->setFocus();
        pressRegister();
        EXPECT_EQ(lastBox(), CDlgRegistrationInfo::INVALID_EMAIL);
        EXPECT_EQ(dialog.focusWidget(), dialog.emailEdit());
        EXPECT_TRUE(dialog.isVisible());
    }
    // The four bad addresses were refused in the dialog itself; none of them got as far as the
    // operator.
    EXPECT_EQ(registerUserCalls(), 0);

    // With trace on the program's log names the node, never the code or the e-mail.
    g_LogVerbose = true;
    // Created before the click, so that the messages of the registration fall within what it
    // watches.
    vltest::LogTail log;
    dialog.emailEdit()->setText(QStringLiteral("ann@example.org"));
    dialog.codeEdit()->setText(QStringLiteral("4711"));
    // Clicked directly instead of through pressRegister(), because the next checks look at the
    // state between the request and its answer: the dialog disabled and the wait window a child of
    // it.
    dialog.registerButton()->click();
    EXPECT_TRUE(dialog.waiting());
    EXPECT_FALSE(dialog.isEnabled());
    ASSERT_NE(dialog.findChild<WaitForRegistrationDlg*>(), nullptr);
    // Success closes the dialog, so its disappearance is the end to wait for. After a refusal it
    // would stay open, and the message of the result check then shows the last box and the
    // service's output.
    vltest::waitUntil([&] { return !dialog.isVisible(); });
    EXPECT_EQ(dialog.result(), qtmfc::IDOK) << lastBox() << svc_->output();
    EXPECT_EQ(lastBox(), "Registration successful.");
    EXPECT_EQ(dialog.findChild<WaitForRegistrationDlg*>(), nullptr);
    ASSERT_EQ(sim().op().userRegistrations().size(), 1u);
    const boost::json::object sent = sim().op().userRegistrations().front();
    EXPECT_EQ(sent.at("email").as_string(), "ann@example.org");
    EXPECT_EQ(sent.at("code").as_string(), "4711");
    // The flag is global to the test program and is switched back for the tests that follow.
    g_LogVerbose = false;
    EXPECT_TRUE(log.contains("User u=ann/o=sales/a=acme registered successfully")) << log.text();
    EXPECT_TRUE(log.contains("Ipc cmd Register sending request contents")) << log.text();
    // The two positive checks before this give the negative ones their worth: they show that the
    // verbose line about the request was written, so the e-mail and the code are missing from a
    // log that did describe it.
    EXPECT_FALSE(log.contains("ann@example.org")) << log.text();
    EXPECT_FALSE(log.contains("4711")) << log.text();
}

TEST_F(Registration, TheOperatorsRefusalKeepsTheDialogOpen)
{
    startRealService();
    // The simulator picks its behaviour by the code that is sent, so the refusal depends on the
    // dialog passing on exactly "666".
    sim().op().setCodeRule("666", vlopsim::CodeRule::Refuse);
    CDlgRegistrationInfo& dialog = open("u=ann/o=sales/a=acme", "ann@example.org", QStringLiteral("666"));
    ASSERT_TRUE(dialog.isVisible());
    pressRegister();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isEnabled());
    // rfind with position 0 tests for a prefix. The box starts with the program's own sentence and
    // a blank line; the operator's reason follows and is looked for separately.
    EXPECT_EQ(lastBox().rfind("User registration failed.\n\n", 0), 0u) << lastBox();
    EXPECT_NE(lastBox().find("Unknown registration code"), std::string::npos) << lastBox();
    EXPECT_EQ(dialog.findChild<WaitForRegistrationDlg*>(), nullptr);
}

TEST_F(Registration, AnAlreadyRegisteredNodeAsksFirst)
{
    startRealService();
    // The answer has to be queued before open(), because the question comes up while the dialog is
    // still loading, inside that call.
    prompts->answerNext(qtmfc::IDCANCEL);
    CDlgRegistrationInfo& refused = open("u=dee/o=sales/a=acme");
    EXPECT_FALSE(refused.isVisible());
    EXPECT_EQ(refused.result(), qtmfc::IDCANCEL);
    ASSERT_FALSE(prompts->shown().empty());
    const qtmfc::Prompt asked = prompts->shown().back();
    EXPECT_EQ(asked.caption.toStdString(), "User Registration");
    EXPECT_EQ(asked.buttons, qtmfc::PromptButtons::OkCancel);
    EXPECT_NE(asked.text.toStdString().find("\" is already registered with email \"dee@example.org\".\n"
                                            "Do you want to change the registration?"),
              std::string::npos)
        << asked.text.toStdString();
    EXPECT_EQ(refused.proc()->dialog, nullptr);

    prompts->answerNext(qtmfc::IDOK);
    CDlgRegistrationInfo& kept = open("u=dee/o=sales/a=acme");
    EXPECT_TRUE(kept.isVisible());
    // open() was given no e-mail, so this one can only come from the Reg part in dee's fixture
    // entry.
    EXPECT_EQ(kept.emailEdit()->text().toStdString(), "dee@example.org");
    EXPECT_EQ(registerUserCalls(), 0);
}

// Answers the real service cannot give, and a service that goes away.
TEST_F(Registration, BadRepliesAndALostServiceCloseTheDialog)
{
    // The tag names the command whose answer is spoiled. With drop set the connection is lost
    // instead and the reply is not used; the message is compared as a prefix, since more text may
    // follow it.
    struct Case {
        const char* name;
        std::uint8_t tag;
        json::Object reply;
        bool drop;
        const char* message;
    };
    json::Object part;
    part["m"] = 0;
    part["show_ctrls"] = json::Array{json::Value(22), json::Value(0)};
    json::Object oneApp;
    // The east node differs from the sales node in use, so the dialog has to ask the service for
    // the App part and cannot take the one the program holds.
    oneApp["ids"] = json::Array{json::Value("u=ann/o=east/a=acme")};
    oneApp["app"] = part;
    json::Object two;
    // Two ids for a question about a single node: the dialog must give up rather than choose one
    // of them.
    two["ids"] = json::Array{json::Value("u=ann/o=east/a=acme"), json::Value("u=ann/o=west/a=acme")};
    const Case cases[] = {
        {"TwoAppNodes", Ipc::GetAppCfg::TAG, two, false, "Registration fail 2"},
        {"TwoRegNodes", Ipc::GetRegCfg::TAG, two, false, "Registration fail 1"},
        {"ServiceGone", Ipc::GetRegCfg::TAG, {}, true, CDlgRegistrationInfo::TRANSIT_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vltest::ScriptedSvc svc;
        // A good App answer lets the Reg cases get past the first step. In the case TwoAppNodes
        // the next line scripts the same command again, and that later answer is the one the test
        // expects to count.
        svc.script(Ipc::GetAppCfg::TAG, vltest::ScriptedSvc::Answer::reply(oneApp));
        svc.script(c.tag, c.drop ? vltest::ScriptedSvc::Answer::dropped() : vltest::ScriptedSvc::Answer::reply(c.reply));
        useService(svc.address(), "u=ann/o=sales/a=acme");
        vltest::LogTail log;
        CDlgRegistrationInfo& dialog = open("u=ann/o=east/a=acme");
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), qtmfc::IDCANCEL);
        EXPECT_EQ(lastBox().rfind(c.message, 0), 0u) << lastBox();
        EXPECT_TRUE(prompts->shown().back().systemModal);
        EXPECT_EQ(prompts->shown().back().icon, qtmfc::PromptIcon::Error);
        EXPECT_TRUE(log.contains(std::string("Registrartion dialog reporting error. ") + c.message)) << log.text();
    }
}

// The App part the program already holds is used for the node in use.
TEST_F(Registration, TheNodeInUseIsCheckedWithTheProgramsAppPart)
{
    vltest::ScriptedSvc svc;
    useService(svc.address(), "u=ann/o=sales/a=acme");
    json::Object part;
    part["m"] = 0;
    part["show_ctrls"] = json::Array{json::Value(0), json::Value(0)};
    g_cfgApp = std::make_unique<Cfg::App>(json::Value(part), false);
    CDlgRegistrationInfo& dialog = open("u=ann/o=sales/a=acme");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(lastBox(), CDlgRegistrationInfo::DISABLED);
    // The refusal alone would not tell where the flags came from; the absence of an App request
    // does.
    for (const auto& request : svc.requests())
        EXPECT_NE(request.tag, Ipc::GetAppCfg::TAG);
}

// A reply after the dialog went touches nothing.
TEST_F(Registration, ALateReplyFindsNoDialog)
{
    vltest::ScriptedSvc svc;
    json::Object part;
    part["m"] = 0;
    part["show_ctrls"] = json::Array{json::Value(22), json::Value(0)};
    json::Object oneApp;
    oneApp["ids"] = json::Array{json::Value("u=ann/o=east/a=acme")};
    oneApp["app"] = part;
    // The delay leaves 300 ms to destroy the dialog between the arrival of the request and its
    // answer.
    svc.script(Ipc::GetAppCfg::TAG, vltest::ScriptedSvc::Answer::reply(oneApp, std::chrono::milliseconds(300)));
    useService(svc.address(), "u=ann/o=sales/a=acme");
    // open() cannot be used here: it would wait until the reply had been handled, and the reply
    // must still be on its way when the dialog goes.
    dialog_ = std::make_unique<CDlgRegistrationInfo>(Cfg::Id("u=ann/o=east/a=acme", false), "", QString(),
                                                     &app.mainFrame());
    dialog_->show();
    // Without this the dialog might be destroyed before it had sent anything, and the test would
    // pass without a late reply.
    ASSERT_TRUE(vltest::waitUntil([&] { return svc.requests().size() == 1; }));
    // Held weakly, so that the test itself does not keep the object alive. It expires when the
    // pending request lets go of it, which marks the moment the late reply is done with.
    const std::weak_ptr<CDlgRegistrationInfo::RegProc> proc = dialog_->proc();
    dialog_.reset();
    vltest::waitUntil([&] { return proc.expired(); });
    EXPECT_TRUE(proc.expired());
    // Still one request: the App answer did not lead on to the question for the Reg part, as it
    // would with the dialog open.
    EXPECT_EQ(svc.requests().size(), 1u);
    EXPECT_TRUE(prompts->shown().empty());
}

// A service that is not enrolled yet, on the simulator.
const char* const kUnenrolled = R"({"nodes": {}})";

TEST_F(Registration, NothingIsSentWithoutACodeOrWhenTheAdministrationToolIsDeclined)
{
    startRealService(kUnenrolled);
    RegisterSvcDlg& dialog = openSvc();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Vellomar Service Registration (127.0.0.1)");
    pressSvcRegister();
    EXPECT_EQ(lastBox(), RegisterSvcDlg::EMPTY_CODE);
    EXPECT_EQ(dialog.focusWidget(), dialog.codeEdit());

    // The mere presence of this folder makes the dialog ask its question before it sends. The test
    // creates it after the first press, so that the empty code is met without it.
    const boost::filesystem::path opsDesk = Platform::inst().vellomarSystemConfigDir() / RegisterSvcDlg::OPSDESK_FOLDER;
    boost::filesystem::create_directories(opsDesk);
    prompts->answerNext(qtmfc::IDNO);
    dialog.codeEdit()->setText(QStringLiteral("1234"));
    pressSvcRegister();
    boost::filesystem::remove_all(opsDesk);
    EXPECT_EQ(lastBox(), RegisterSvcDlg::OPSDESK_QUESTION);
    EXPECT_EQ(prompts->shown().back().buttons, qtmfc::PromptButtons::YesNo);
    EXPECT_TRUE(dialog.isVisible());
    // Covers both presses, the one without a code and the one answered with No: the operator heard
    // nothing at all.
    EXPECT_TRUE(sim().journal().empty());
}

TEST_F(Registration, TheServiceIsEnrolledAndTheOperatorsEmailKept)
{
    startRealService(kUnenrolled);
    sim().op().setDefaultEmail("ops@example.org");
    const boost::filesystem::path opsDesk = Platform::inst().vellomarSystemConfigDir() / RegisterSvcDlg::OPSDESK_FOLDER;
    boost::filesystem::create_directories(opsDesk);
    prompts->answerNext(qtmfc::IDYES);
    RegisterSvcDlg& dialog = openSvc("acme");
    dialog.codeEdit()->setText(QStringLiteral("1234"));
    // Clicked directly so that the disabled dialog and its wait window can be seen before the
    // answer arrives.
    dialog.registerButton()->click();
    EXPECT_FALSE(dialog.isEnabled());
    EXPECT_NE(dialog.findChild<WaitForRegistrationDlg*>(), nullptr);
    vltest::waitUntil([&] { return !dialog.isVisible(); });
    boost::filesystem::remove_all(opsDesk);
    EXPECT_EQ(dialog.result(), qtmfc::IDOK) << lastBox() << svc_->output();
    EXPECT_EQ(lastBox(), "Service registration successful.");
    // No e-mail is entered anywhere in this test; the address is the simulator's default, handed
    // back through the service. The start of the program uses it to fill in the user registration.
    EXPECT_EQ(dialog.email(), "ops@example.org");
    EXPECT_EQ(dialog.regCode().toStdString(), "1234");
    ASSERT_EQ(callsOf("register_svc"), 1);
    for (const vlopsim::JournalEntry& entry : sim().journal())
        if (entry.rpcMethod == "register_svc") {
            EXPECT_EQ(entry.params.as_object().at("code").as_string(), "1234");
        }
}

// The operator asks for the account code once; a second refusal is told.
TEST_F(Registration, TheAccountCodeIsAskedForThenARefusalIsTold)
{
    startRealService(kUnenrolled);
    sim().op().setCodeRule("77", vlopsim::CodeRule::NeedsAccount);
    RegisterSvcDlg& dialog = openSvc();
    // isHidden() tells whether the field itself was hidden, independently of whether its parent is
    // on screen, which isVisible() would mix in.
    EXPECT_TRUE(dialog.accountEdit()->isHidden());
    dialog.codeEdit()->setText(QStringLiteral("77"));
    // The first refusal must be silent: the account field appears and becomes editable, but no box
    // is added to this count.
    const std::size_t boxes = prompts->shown().size();
    pressSvcRegister();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.accountEdit()->isHidden());
    EXPECT_FALSE(dialog.accountLabel()->isHidden());
    EXPECT_FALSE(dialog.accountEdit()->isReadOnly());
    EXPECT_EQ(prompts->shown().size(), boxes) << lastBox();

    // Pressed again with the account left empty, so the operator refuses a second time. With the
    // field already shown there is nothing more to ask for, and the refusal goes into a box.
    pressSvcRegister();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isEnabled());
    EXPECT_EQ(lastBox().rfind("Service registration failed.\n\n", 0), 0u) << lastBox();
    EXPECT_NE(lastBox().find("needs an account"), std::string::npos) << lastBox();
    EXPECT_EQ(callsOf("register_svc"), 2);
}

// The operator asks for the account code without a word: still no success, and the
// account code is asked for.
TEST_F(Registration, AnAccountRequestWithoutAMessageIsNoSuccess)
{
    startRealService(kUnenrolled);
    // The fault carries a status but no body, so the dialog has to recognise the request for an
    // account by the status and must not take the missing text for success.
    vlopsim::Fault fault;
    fault.kind = vlopsim::Fault::Kind::RpcErrorObject;
    fault.status = -29905;
    fault.target = "register_svc";
    sim().pushFault(fault);
    RegisterSvcDlg& dialog = openSvc();
    dialog.codeEdit()->setText(QStringLiteral("77"));
    pressSvcRegister();
    EXPECT_TRUE(dialog.isVisible()) << lastBox();
    EXPECT_TRUE(dialog.email().empty());
    EXPECT_FALSE(dialog.accountEdit()->isHidden());
    EXPECT_FALSE(dialog.accountEdit()->isReadOnly());
    // Looks at the whole list and not just the last box, as a success message could have been
    // followed by another one.
    for (const qtmfc::Prompt& shown : prompts->shown())
        EXPECT_NE(shown.text.toStdString(), "Service registration successful.");
    EXPECT_EQ(callsOf("register_svc"), 1);
}

TEST_F(Registration, ALostServiceClosesTheServiceRegistration)
{
    vltest::ScriptedSvc svc;
    svc.script(Ipc::Register::TAG, vltest::ScriptedSvc::Answer::dropped());
    useService(svc.address(), "u=ann/o=sales/a=acme");
    RegisterSvcDlg& dialog = openSvc();
    dialog.codeEdit()->setText(QStringLiteral("1234"));
    dialog.registerButton()->click();
    vltest::waitUntil([&] { return !dialog.isVisible(); });
    EXPECT_EQ(dialog.result(), qtmfc::IDCANCEL);
    EXPECT_EQ(lastBox().rfind(RegisterSvcDlg::TRANSIT_ERROR, 0), 0u) << lastBox();
    EXPECT_TRUE(prompts->shown().back().systemModal);
    // The same rule as for the user registration: after closing, the proc no longer points at the
    // dialog.
    EXPECT_EQ(dialog.proc()->dialog, nullptr);
}

// The progress dialog of a code request: its last text once the work has ended, then
// closed as the user would.
std::shared_ptr<std::string> closeFinishedProgress()
{
    // Shared with the handler, which runs after this function has returned. The string stays empty
    // until a progress dialog has been handled, so callers read it after their click.
    auto text = std::make_shared<std::string>();
    vltest::whenModal([text](QWidget& modal) {
        auto& progress = dynamic_cast<ProgressDlgAsync&>(modal);
        // Waits for the end of the work first; a label read earlier could still hold an
        // intermediate text. If several labels have text, the last one found wins.
        vltest::waitUntil([&] { return progress.reports().done(); });
        for (QLabel* label : progress.findChildren<QLabel*>())
            if (!label->text().isEmpty())
                *text = label->text().toStdString();
        static_cast<QDialog&>(progress).reject();
    });
    return text;
}

TEST_F(Registration, ARegistrationCodeIsGeneratedAndCopied)
{
    startRealService();
    // Twelve digits do not fit into 32 bits (the limit is 4294967295), so a code cut short
    // anywhere on its way would show up as another number.
    sim().op().setRegCode(987654321012);
    NewRegCodeDlg dialog(Cfg::Id("o=sales/a=acme", false), &app.mainFrame());
    dialog.show();
    EXPECT_EQ(dialog.okButton()->text().toStdString(), "Create Code");
    EXPECT_FALSE(dialog.heading()->text().isEmpty());
    dialog.emailEdit()->setText(QStringLiteral("ops@example.org"));
    // The click returns only after the modal progress dialog has ended, which is why the code can
    // be checked without a wait.
    dialog.okButton()->click();
    EXPECT_EQ(dialog.codeEdit()->text().toStdString(), "987654321012") << svc_->output();
    EXPECT_EQ(dialog.okButton()->text().toStdString(), "Copy to Clipboard");
    EXPECT_TRUE(dialog.isVisible());

    // The same button now has its second role: it copies the code and closes the dialog. The
    // single regcode_root call checked below shows that it does not request another code.
    dialog.okButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "987654321012");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), qtmfc::IDOK);
    EXPECT_EQ(callsOf("regcode_root"), 1);
}

TEST_F(Registration, AFailedCodeRequestLeavesTheCodeEmptyAndTheNextPressTriesAgain)
{
    startRealService();
    sim().op().setRegCode(42);
    vlopsim::Fault fault;
    fault.kind = vlopsim::Fault::Kind::RpcErrorString;
    fault.body = "no such node";
    fault.target = "regcode_root";
    // Spent on the first request; the second press then gets the ordinary answer, 42.
    sim().pushFault(fault);
    NewRegCodeDlg dialog(Cfg::Id("o=sales/a=acme", false), &app.mainFrame());
    dialog.show();
    vltest::LogTail log;
    // Has to be armed before the click, which blocks in the progress dialog until something closes
    // it. The second press needs no such helper, because progress that succeeds closes by itself.
    const std::shared_ptr<std::string> shown = closeFinishedProgress();
    dialog.okButton()->click();
    EXPECT_TRUE(dialog.codeEdit()->text().isEmpty());
    EXPECT_FALSE(shown->empty());
    EXPECT_TRUE(log.contains(NewRegCodeDlg::Proc::FAILED)) << log.text();

    dialog.okButton()->click();
    EXPECT_EQ(dialog.codeEdit()->text().toStdString(), "42");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(callsOf("regcode_root"), 2);
}

// The answer comes after the user cancelled the wait: no code, and once the dialog went
// the request keeps nothing alive.
TEST_F(Registration, ACodeAnswerAfterTheUserCancelledIsNotShown)
{
    vltest::ScriptedSvc svc;
    json::Object reply;
    reply["code"] = 77;
    // Two seconds leave ample time to cancel before the answer arrives.
    svc.script(Ipc::GenRegCode::TAG, vltest::ScriptedSvc::Answer::reply(reply, std::chrono::milliseconds(2000)));
    useService(svc.address(), "u=ann/o=sales/a=acme");
    auto dialog = std::make_unique<NewRegCodeDlg>(Cfg::Id("o=sales/a=acme", false), &app.mainFrame());
    dialog->show();
    auto closed = vltest::whenModal([&](QWidget& modal) {
        // The request leaves from the progress dialog's on-show action.
        auto& progress = dynamic_cast<ProgressDlgAsync&>(modal);
        // An empty onShow means that the action was taken and run. Cancelling earlier could stop
        // the request from being sent, and no late answer would exist.
        vltest::waitUntil([&] { return progress.reports().shown() && !progress.onShow; });
        static_cast<QDialog&>(progress).reject();
    });
    dialog->okButton()->click();
    // Shows that the handler really ran and cancelled; otherwise the empty code below would prove
    // nothing.
    EXPECT_TRUE(*closed);
    EXPECT_TRUE(dialog->codeEdit()->text().isEmpty());
    const std::weak_ptr<NewRegCodeDlg::Proc> proc = dialog->proc();
    dialog.reset();
    // The proc lives on until the delayed answer has come in, so this wait spans the rest of the
    // two seconds.
    vltest::waitUntil([&] { return proc.expired(); });
    EXPECT_TRUE(proc.expired());
}

// The registration commands' states through the main frame's router.
TEST_F(Registration, TheRegistrationCommandsFollowTheConfigurationAndItsFlags)
{
    // Without a configuration the user command is disabled even with all flags set, while the
    // service command stays usable, since that is the road for a new installation. Otherwise 2
    // gives the user command alone and 16 the service command alone; a missing service flag also
    // hides its command.
    struct Case {
        const char* name;
        bool noUserCfg;
        int showCtrls;
        bool userEnabled;
        bool svcEnabled;
        bool svcShown;
    } const cases[] = {
        {"NoConfiguration", true, 22, false, true, true},
        {"AllFlags", false, 22, true, true, true},
        {"NoServiceFlag", false, 2, true, false, false},
        {"NoUserFlag", false, 16, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json::Object part;
        part["m"] = 0;
        part["show_ctrls"] = json::Array{json::Value(c.showCtrls), json::Value(0)};
        g_cfgApp = std::make_unique<Cfg::App>(json::Value(part), false);
        app.mainFrame().setNoUserCfg(c.noUserCfg);
        // The states are brought up to date in the idle pass, so it must come after both the flags
        // and the configuration mode have been set.
        app.runIdlePass();
        QAction* user = app.mainFrame().action(CMainMDIFrame::ID_USER_REGISTRATION);
        QAction* svc = app.mainFrame().action(CMainMDIFrame::ID_SERVICE_REGISTRATION);
        ASSERT_NE(user, nullptr);
        ASSERT_NE(svc, nullptr);
        EXPECT_EQ(user->text().toStdString(), "User Registration ...");
        EXPECT_EQ(user->isEnabled(), c.userEnabled);
        EXPECT_EQ(svc->isEnabled(), c.svcEnabled);
        EXPECT_EQ(svc->isVisible(), c.svcShown);
    }
}

} // namespace
} // namespace pvtest
