// The start-up procedure against the service stand-in (and the database server where a
// database is reached): every way it ends, with the dialogs answered as a user would.
#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CfgApp.h"
#include "preview/app/registration/RegisterSvcDlg.h"
#include "preview/app/startup/ChooseCfgDlg.h"
#include "preview/app/startup/ClientConfigDlg.h"
#include "preview/app/startup/InitCfgProc.h"
#include "preview/app/startup/WelcomeNewUserDlg.h"
#include "preview/app/tests/StartUpTestSupport.h"
#include "preview/qtmfc/DialogResult.h"
#include "outside/libVLDB/PackCmds.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/PartCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/net/LoopbackPorts.h"
#include "tests/support/svcstub/ScriptedSvc.h"
#include "tests/support/svcstub/TestWait.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pvtest {
namespace {

// Splices the App part in as raw JSON text, so the argument has to be a complete value. "{}" gives
// {"nodes": {"u=ann/o=sales/a=acme": {"app": {}}}}; the three closing braces end the node, the
// nodes and the whole fixture.
std::string oneNodeOfAnn(const std::string& app)
{
    return R"({"nodes": {"u=ann/o=sales/a=acme": {"app": )" + app + "}}}";
}

// "nodes" holds the configurations themselves, "users" what the chooser offers to ann. Both are
// needed: with two nodes but no "users" entry there is nothing to choose from, which is the
// NoNodeOffered case below. The descr ends up in the row text, as in "ann, east - East".
const char* const kTwoNodesOfAnn = R"({"nodes": {
    "u=ann/o=sales/a=acme": {"app": {"m": 0}},
    "u=ann/o=east/a=acme": {"app": {"m": 0}}},
  "users": {"ann": [{"id": "u=ann/o=sales/a=acme", "descr": "Sales"},
                    {"id": "u=ann/o=east/a=acme", "descr": "East"}]}})";

// A loopback port that nobody listens on.
std::string closedAddress()
{
    return "127.0.0.1:" + std::to_string(testnet::freeTcpPort());
}

using InitCfg = StartUpTest;

TEST_F(InitCfg, OneNodeEstablishesTheConfigurationAndItsDatabase)
{
    testdb::ScratchDBServer db;
    ASSERT_TRUE(db.process().listening());
    vltest::SvcFixtureStub svc(
        oneNodeOfAnn(R"({"m": 0, "db_host": "127.0.0.1:)" + db.port() + R"(", "db_name": "annsdb"})"));
    useService(svc.address());

    ASSERT_TRUE(runInitCfg());
    EXPECT_EQ(app.mainFrame().appTitle().toStdString(), "Lettrove [ann, sales, acme]");
    ASSERT_NE(g_cfgApp, nullptr);
    EXPECT_EQ(Proxies::inst().cfgId().str(), "u=ann/o=sales/a=acme");
    EXPECT_EQ(Proxies::inst().dbName(), "annsdb");
    // Checks more than the stored name: a real command goes through the database proxy, which
    // works only if the host and port from the App part were used. An empty string from run()
    // means success; otherwise the server's log is printed.
    auto exchange = std::make_shared<testdb::DBExchange>();
    EXPECT_EQ(exchange->run(Proxies::inst().dbProxy(), std::make_shared<Ipc::DB::GetPackInfos>(exchange)), "")
        << db.log();
    EXPECT_TRUE(prompts->shown().empty());
}

TEST_F(InitCfg, SeveralNodesAreChosenAmongAndTheProcedureStartsAgain)
{
    vltest::SvcFixtureStub svc(kTwoNodesOfAnn);
    useService(svc.address());
    std::string title;
    int items = 0;
    std::vector<std::string> texts;
    // Has to be set up before runInitCfg, which does not return while the chooser is open. What
    // the handler sees is copied into locals, because the dialog is gone by the time the checks
    // run.
    auto chose = vltest::whenModal([&](QWidget& modal) {
        auto& chooser = dynamic_cast<ChooseCfgDlg&>(modal);
        title = chooser.windowTitle().toStdString();
        items = chooser.listCtrl()->count();
        for (int row = 0; row < items; ++row)
            texts.push_back(chooser.listCtrl()->item(row)->text().toStdString());
        // A click on the east node ends the dialog at once.
        const auto east = std::find(texts.begin(), texts.end(), "ann, east - East");
        // Without the expected row the chooser is cancelled, so the test fails at its next
        // assertion instead of waiting for a click that never comes.
        if (east == texts.end())
            return chooser.reject();
        QListWidget* list = chooser.listCtrl();
        // Sent to the viewport because item views take their mouse events there, and
        // visualItemRect gives its rectangle in viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(static_cast<int>(east - texts.begin()))).center());
    });

    ASSERT_TRUE(runInitCfg());
    EXPECT_TRUE(*chose);
    EXPECT_EQ(title, "Choose User Configuration");
    EXPECT_EQ(items, 2);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "ann, sales - Sales"), texts.end());
    EXPECT_EQ(countOf(svc, Ipc::CfgIdsForUser::TAG), 1);
    // One request before the choice, which finds several nodes, and one for the chosen node when
    // the procedure starts again. The list of nodes is fetched only once, as the line above
    // checks.
    EXPECT_EQ(countOf(svc, Ipc::GetAppCfg::TAG), 2);
    EXPECT_EQ(Proxies::inst().cfgId().str(), "u=ann/o=east/a=acme");
    EXPECT_EQ(app.mainFrame().appTitle().toStdString(), "Lettrove [ann, east, acme]");
}

TEST_F(InitCfg, ThingsThatLeaveTheProgramWithoutConfiguration)
{
    struct Case {
        const char* name;
        std::string fixture;
        bool cancelChooser;
        bool welcome;
        // How often the procedure asks whether the service is registered: once on the path of a
        // new user, not at all when a chooser or an empty choice ends it.
        int svcRegisteredAsked;
    } const cases[] = {
        // Several nodes, none offered to choose from: nothing to choose.
        {"NoNodeOffered", R"({"nodes": {"u=ann/o=a/a=x": {"app": {"m": 0}}, "u=ann/o=b/a=x": {"app": {"m": 0}}}})", false,
         false, 0},
        {"ChooserCancelled", kTwoNodesOfAnn, true, false, 0},
        // A new user: the welcome, then the service's registration is asked; the user
        // cancels the service registration, and no node is offered for the user's.
        {"NewUserOfARegisteredService", R"({"nodes": {}, "svc_registered": true})", false, true, 1},
        {"NewUserOfAnUnregisteredService", R"({"nodes": {}})", false, true, 1},
        // The node's App part inherits the marker, and the id was not imposed.
        {"NodeWithoutMarker", oneNodeOfAnn("{}"), false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vltest::SvcFixtureStub svc(c.fixture);
        useService(svc.address());
        // Both states are set to the opposite of what is expected at the end, so the checks after
        // the run can pass only if the procedure itself changed them.
        app.mainFrame().setEnabled(false);
        app.mainFrame().setNoUserCfg(false);
        // Stays null for NoNodeOffered, where no dialog is due; the check after the run is skipped
        // for it.
        std::shared_ptr<bool> modalSeen;
        bool welcomed = false;
        if (c.cancelChooser)
            modalSeen = vltest::whenModal([](QWidget& modal) { dynamic_cast<QDialog&>(modal).reject(); });
        // Assigns the same pointer as the chooser branch, so a case may set cancelChooser or
        // welcome but not both.
        if (c.welcome)
            modalSeen = vltest::whenModal([&](QWidget& modal) {
                // A pointer cast gives null for another dialog, so a wrong one shows up as
                // welcomed being false. A reference cast would throw out of the event handler.
                welcomed = dynamic_cast<WelcomeNewUserDlg*>(&modal) != nullptr;
                QTest::mouseClick(&modal, Qt::LeftButton);
                // The service registration that follows for an unregistered service.
                vltest::whenModal([](QWidget& next) {
                    // Only the service registration is cancelled here. The flag of this inner
                    // handler is dropped because not each of the welcome cases brings up a second
                    // dialog.
                    if (dynamic_cast<RegisterSvcDlg*>(&next))
                        dynamic_cast<QDialog&>(next).reject();
                });
            });

        EXPECT_FALSE(runInitCfg());
        EXPECT_TRUE(app.mainFrame().isEnabled());
        EXPECT_TRUE(app.mainFrame().noUserCfg());
        EXPECT_EQ(welcomed, c.welcome);
        if (modalSeen) {
            EXPECT_TRUE(*modalSeen);
        }
        EXPECT_EQ(countOf(svc, Ipc::SvcRegistered::TAG), c.svcRegisteredAsked);
        EXPECT_EQ(app.exitCode(), 1);
    }
}

// Uses the same fixture as NodeWithoutMarker above, yet ends differently because the id is imposed
// through useService. Instead of the welcome and the question about the service's registration
// there is one error box, the window is hidden and the exit code is set.
TEST_F(InitCfg, AnImposedUserWithoutNodeEndsTheProgramWithCode4)
{
    vltest::SvcFixtureStub svc(oneNodeOfAnn("{}"));
    useService(svc.address(), "u=ann/o=sales/a=acme");
    ASSERT_TRUE(Proxies::inst().overridenCfgId());
    // Shown first, so that the later check for an invisible window proves it was hidden and not
    // merely never opened.
    app.mainFrame().show();

    EXPECT_FALSE(runInitCfg());
    EXPECT_EQ(app.exitCode(), InitCfgProc::EXIT_NO_IMPERSONATED_USER);
    EXPECT_FALSE(app.mainFrame().isVisible());
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(prompts->shown()[0].text.toStdString(),
              "Impersonated user does not exist in current configuration.\nRun OpsDesk to reload/fix configuration data");
    EXPECT_EQ(prompts->shown()[0].icon, qtmfc::PromptIcon::Error);
    EXPECT_TRUE(prompts->shown()[0].systemModal);
    // Zero requests show that the new-user path was not entered.
    EXPECT_EQ(countOf(svc, Ipc::SvcRegistered::TAG), 0);
}

TEST_F(InitCfg, AnAppPartThatCannotBeReadIsAFailedRequest)
{
    // The marker "m" is there, so the node counts as found; only show_ctrls has the wrong type, a
    // string where a set is expected. The answer thus arrives properly and fails when it is read,
    // which has to end like a request that failed.
    vltest::SvcFixtureStub svc(oneNodeOfAnn(R"({"m": 0, "show_ctrls": "not a set"})"));
    useService(svc.address());
    auto dialogSeen = vltest::whenModal([](QWidget& modal) { dynamic_cast<ClientConfigDlg&>(modal).reject(); });
    // Created before the run so that the line the procedure logs falls within what it collects.
    vltest::LogTail log;

    EXPECT_FALSE(runInitCfg());
    EXPECT_TRUE(*dialogSeen);
    // A part that could be read only halfway must not be left behind as the configuration in use.
    EXPECT_EQ(g_cfgApp, nullptr);
    EXPECT_TRUE(app.mainFrame().noUserCfg());
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(prompts->shown()[0].text.toStdString(), "Failed to initialize configuration. Please contact customer service");
    EXPECT_TRUE(log.contains("Init proc error. Invalid App part of u=ann/o=sales/a=acme. ")) << log.text();
}

// The failures of the first commands: the user is told, and the client settings dialog
// lets the address be mended (the procedure then restarts) or cancelled.
TEST_F(InitCfg, FailuresOpenTheClientSettingsAndOKRestarts)
{
    struct Case {
        const char* name;
        bool discovery; // else the App part request fails at a closed port
        bool fixAddress;
        const char* message;
    } const cases[] = {
        {"DiscoveryFixed", true, true, "Cannot find VLService using discovery"},
        {"DiscoveryCancelled", true, false, "Cannot find VLService using discovery"},
        {"ClosedPortFixed", false, true, "Failed to initialize configuration. Please contact customer service"},
        {"ClosedPortCancelled", false, false, "Failed to initialize configuration. Please contact customer service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is running in all four cases. Only the client's way to it is wrong, so
        // entering this address in the dialog is enough to mend it.
        vltest::SvcFixtureStub svc(oneNodeOfAnn(R"({"m": 0})"));
        // An empty client file names no host, which leaves discovery, and that finds nothing here.
        // The other branch names a host whose port is closed, so the client gets as far as the App
        // part request and fails there, with another message.
        if (c.discovery) {
            procstest::writeClientFile("");
            Proxies::inst().setDiscoveryOptions(procstest::loopbackDiscovery());
        } else {
            procstest::writeClientFile(R"({"vlsvc_host": ")" + closedAddress() + R"("})");
        }
        // Same node as in the fixture. It is set again for each case because init takes it from
        // the application's argument.
        app.setCfgIdArg("u=ann/o=sales/a=acme");
        Proxies::inst().init(app.cfgIdArg(), "ann");
        app.mainFrame().setEnabled(false);
        auto dialogSeen = vltest::whenModal([&](QWidget& modal) {
            auto& dialog = dynamic_cast<ClientConfigDlg&>(modal);
            if (!c.fixAddress)
                return dialog.reject();
            dialog.hostEdit()->setText(QString::fromStdString(svc.address()));
            dialog.connectButton()->click();
        });
        vltest::LogTail log;
        // The recorded boxes pile up over the cases, so each case counts from where the previous
        // one ended: exactly one more is allowed.
        const std::size_t boxesBefore = prompts->shown().size();

        // With the address mended, the restarted procedure finishes and the call returns true.
        // With the dialog cancelled it returns false and the window is left enabled without a
        // configuration.
        EXPECT_EQ(runInitCfg(), c.fixAddress);
        EXPECT_TRUE(*dialogSeen);
        ASSERT_EQ(prompts->shown().size(), boxesBefore + 1);
        EXPECT_EQ(prompts->shown().back().text.toStdString(), c.message);
        EXPECT_TRUE(prompts->shown().back().systemModal);
        EXPECT_TRUE(log.contains("Init proc error. ")) << log.text();
        EXPECT_TRUE(app.mainFrame().isEnabled());
        EXPECT_EQ(app.mainFrame().noUserCfg(), !c.fixAddress);
        if (c.fixAddress) {
            EXPECT_EQ(app.mainFrame().appTitle().toStdString(), "Lettrove [ann, sales, acme]");
        }
        // Proxies is a single shared instance. Without this the loopback options would still apply
        // to the next case and to later tests.
        Proxies::inst().setDiscoveryOptions(Ipc::DiscoveryCliOptions());
    }
}

bool waitCursorShown()
{
    // Null when no override cursor is set, so that has to be checked before the shape.
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// The service during start-up answers late, never, or goes away instead of answering:
// one procedure asks once, the wait cursor shows while it waits but not over what it
// then shows, and a failure is told once before the client settings open once.
TEST_F(InitCfg, AServiceThatIsSlowSilentOrGoneIsWaitedForOnce)
{
    using namespace std::chrono_literals;
    // The smallest App part that counts as a configuration: the marker alone, without a database.
    json::Object part;
    part["m"] = 0;
    json::Object reply;
    reply["ids"] = json::Array{json::Value("u=ann/o=sales/a=acme")};
    reply["app"] = part;
    struct Case {
        const char* name;
        vltest::ScriptedSvc::Answer answer;
        bool established;
    } const cases[] = {
        {"Slow", vltest::ScriptedSvc::Answer::reply(reply, 700ms), true},
        // Held past the client's default timeout of one second.
        {"Silent", vltest::ScriptedSvc::Answer::reply(reply, 2500ms), false},
        {"ConnectionDropped", vltest::ScriptedSvc::Answer::dropped(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vltest::ScriptedSvc svc;
        svc.script(Ipc::GetAppCfg::TAG, c.answer);
        // Both timeouts are one second. The reply after 700 ms comes within it and establishes the
        // configuration, while the one held for 2500 ms comes too late and counts as a failure.
        procstest::writeClientFile(R"({"vlsvc_host": ")" + svc.address() +
                                   R"(", "timeouts": {"connect": 1, "default": 1}})");
        Proxies::inst().init("", "ann");
        app.mainFrame().setEnabled(false);
        const std::size_t boxesBefore = prompts->shown().size();
        int settingsShown = 0;
        // Starts as true, the failing value, so the check below passes only if the handler ran and
        // found no wait cursor.
        bool cursorOverSettings = true;
        std::shared_ptr<bool> settingsSeen;
        if (!c.established)
            settingsSeen = vltest::whenModal([&](QWidget& modal) {
                ++settingsShown;
                cursorOverSettings = waitCursorShown();
                dynamic_cast<ClientConfigDlg&>(modal).reject();
            });
        bool done = false;
        // Started directly instead of through runInitCfg, because the wait cursor has to be looked
        // at while the request is still open. The callback comes only on success.
        app.startUp().run([&] { done = true; });
        // From here on the service has the request and the procedure is waiting, so the cursor has
        // something to show for. In the dropped case this wait is short.
        ASSERT_TRUE(svc.waitForRequests(1));
        vltest::waitUntil([&] { return waitCursorShown(); });
        EXPECT_TRUE(waitCursorShown());
        // Success sets done, failure enables the window that was disabled above; either one ends
        // the wait. Waiting for done alone would run into the time limit in both failing cases.
        ASSERT_TRUE(vltest::waitUntil([&] { return done || app.mainFrame().isEnabled(); }));
        // Lets events that are already queued run first, so that a second box, dialog or request
        // would be counted below.
        vltest::drainEvents();

        EXPECT_EQ(done, c.established);
        EXPECT_FALSE(waitCursorShown());
        EXPECT_FALSE(app.startUp().running());
        int appRequests = 0;
        // Counts only the App part requests. A repeated attempt after the timeout would make it
        // two.
        for (const auto& request : svc.requests())
            appRequests += request.tag == Ipc::GetAppCfg::TAG;
        EXPECT_EQ(appRequests, 1);
        if (c.established) {
            EXPECT_EQ(prompts->shown().size(), boxesBefore);
            continue;
        }
        // The pointer is set for the failing cases only, and the successful one has left through
        // the continue above.
        EXPECT_TRUE(*settingsSeen);
        EXPECT_EQ(settingsShown, 1);
        EXPECT_FALSE(cursorOverSettings);
        ASSERT_EQ(prompts->shown().size(), boxesBefore + 1);
        EXPECT_EQ(prompts->shown().back().text.toStdString(),
                  "Failed to initialize configuration. Please contact customer service");
        EXPECT_TRUE(app.mainFrame().noUserCfg());
    }
}

// Connected, the service goes away and a re-initialisation fails: the address mended in
// the client settings reconnects through that one procedure, not through a second one
// beside it (two requests, two all-mailings windows).
TEST_F(InitCfg, ConnectingFromAFailedReinitialisationRunsOneProcedure)
{
    std::optional<vltest::SvcFixtureStub> gone(std::in_place, oneNodeOfAnn(R"({"m": 0})"));
    vltest::SvcFixtureStub moved(oneNodeOfAnn(R"({"m": 0})"));
    // The node the command line named: every re-initialisation asks for it again.
    app.setCfgIdArg("u=ann/o=sales/a=acme");
    useService(gone->address(), app.cfgIdArg());
    ASSERT_TRUE(runInitCfg());
    // Makes sure the first connection is complete. Without it the failure below would be that of a
    // first start, which other tests cover.
    ASSERT_TRUE(Proxies::inst().hasDBProxy());
    // From here the known address no longer answers, so the re-initialisation fails and opens the
    // client settings.
    gone.reset();
    auto dialogSeen = vltest::whenModal([&](QWidget& modal) {
        auto& dialog = dynamic_cast<ClientConfigDlg&>(modal);
        dialog.hostEdit()->setText(QString::fromStdString(moved.address()));
        dialog.connectButton()->click();
    });
    const auto allPacks = [&] { return app.docManager().documents(app.allPacksTemplate()).size(); };

    app.mainFrame().reinitCfg(QString());
    // Waits for at least one of each, not exactly one: a second procedure would then fail the
    // exact counts below instead of letting this wait run out. The events are drained in between
    // to give such a second one the time to show.
    ASSERT_TRUE(vltest::waitUntil([&] { return countOf(moved, Ipc::GetAppCfg::TAG) >= 1 && allPacks() >= 1; }));
    vltest::drainEvents();
    EXPECT_TRUE(*dialogSeen);
    EXPECT_EQ(countOf(moved, Ipc::GetAppCfg::TAG), 1);
    EXPECT_EQ(allPacks(), 1u);
    EXPECT_FALSE(app.startUp().running());
    EXPECT_EQ(app.mainFrame().appTitle().toStdString(), "Lettrove [ann, sales, acme]");
}

} // namespace
} // namespace pvtest
