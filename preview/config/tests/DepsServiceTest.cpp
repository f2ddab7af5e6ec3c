// The department controls asking the real service (VLService in its test mode on the
// database server) for the Departments part of the node in use; a scripted service for
// a reply the real one cannot give.
#include "preview/config/controls/ComboAutoSel.h"
#include "preview/config/controls/DepsCtrls.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/controls/CEditValid.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/commands/PartCmds.h"

#include "outside/libVLMeta/procs/tests/ProcsTestSupport.h"
#include "tests/support/capture/CaptureWorld.h"
#include "tests/support/capture/ServiceProcess.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScreenShots.h"
#include "tests/support/gui/ScriptedPrompts.h"
#include "tests/support/svcstub/ScriptedSvc.h"
#include "tests/support/svcstub/TestWait.h"

#include <QTest>
#include <QAbstractItemView>
#include <QFormLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

const std::string kListNode = "u=ann/o=sales/a=acme";
const std::string kSingleNode = "u=ann/o=finance/a=acme";
const std::string kCaseNode = "u=ann/o=field/a=acme";
const std::string kFreeNode = "u=ann/o=free/a=acme";
// This node has no departments of its own in the fixture; they stand on its parent,
// o=legal/a=acme, so a list shown for it must have come from there.
const std::string kChildNode = "u=ann/o=legal/a=acme";

// The values are deliberately out of order, and one list holds an empty entry, so the tests can
// tell the stored list from the one shown. The keys must match the node constants above letter for
// letter.
std::string fixture()
{
    return R"({"svc_registered":true,"nodes":{)"
           R"("u=ann/o=sales/a=acme":{"deps":{"vals":["beta","Alpha",""],"list_mode":true}},)"
           R"("u=ann/o=finance/a=acme":{"deps":{"vals":["Finance"],"list_mode":true}},)"
           R"("u=ann/o=field/a=acme":{"deps":{"vals":["sales","Sales","Support"],"list_mode":true}},)"
           R"("u=ann/o=free/a=acme":{"deps":{"vals":[],"list_mode":false,"regex":"[A-Z]{2}-\\d+",)"
           R"("alert":"Two letters, a dash and a number"}},)"
           R"("o=legal/a=acme":{"deps":{"vals":["Legal","Contracts"],"list_mode":true}},)"
           R"("u=ann/o=legal/a=acme":{"reg":{"email":"ann@example.com"}}}})";
}

// The database server and the service, seeded with the fixture.
class RealService {
public:
    // The steps depend on each other: the configuration must be in the folder before the server
    // starts there, and the service needs the server's port. Throwing makes the test fail at once
    // if the server is not listening.
    RealService()
    {
        testdb::DBServerProcess::writeConfig(dbData_.path());
        db_.emplace(dbData_.path());
        if (!db_->listening())
            throw std::runtime_error("the database server did not start");
        svc_.emplace(capturetest::ServicePrograms{VL_SERVICE_PATH, VL_VLDEMO_PATH}, db_->port(), fixture());
    }
    std::uint16_t port() const { return svc_->port(); }
    // Ends the service only; the database server runs on. port() must not be called afterwards,
    // since it reads through the optional emptied here.
    void stop() { svc_.reset(); }

private:
    // Members are destroyed in reverse order, so the service goes first, then the database server
    // it uses, and the data folder last.
    testfs::TempDir dbData_;
    std::optional<testdb::DBServerProcess> db_;
    std::optional<capturetest::ServiceProcess> svc_;
};

// The scripted service answers the list node with the one department "x", late.
void answerOneDepartment(vltest::ScriptedSvc& scripted, std::chrono::milliseconds delay)
{
    scripted.script(Ipc::GetDepsCfg::TAG,
                    vltest::ScriptedSvc::Answer::reply(
                        json::strToObject(R"({"ids":[")" + kListNode + R"("],"deps":{"vals":["x"],"list_mode":true}})"),
                        delay));
}

class DepsService : public procstest::ProxiesTestBase {
protected:
    void SetUp() override
    {
        capturetest::useTemporaryFolders();
        ProxiesTestBase::SetUp();
        prompts = vltest::ScriptedPrompts::install();
    }
    void TearDown() override
    {
        // The controls go first, and events still queued are then run while the base class's
        // set-up is in place.
        ctrls.reset();
        vltest::drainEvents();
        ProxiesTestBase::TearDown();
    }
    void useService(std::uint16_t port, const std::string& node)
    {
        // The port changes with each service started, so the client file is rewritten before the
        // proxies are set up for the node.
        procstest::writeClientFile(R"({"vlsvc_host": "127.0.0.1:)" + std::to_string(port) +
                                   R"(", "timeouts": {"connect": 2, "default": 5}})");
        Proxies::inst().init(node, "ann");
    }
    // The new controls are built before the old ones are destroyed, so for a moment both exist on
    // the same window and busy flag.
    void make(bool offerEmpty) { ctrls = std::make_unique<DepsCtrls>(&busy, offerEmpty, &window); }
    // Sends the request and waits for its end.
    bool load()
    {
        // True means only that the request has ended, not that it succeeded: a failed request ends
        // too. False means it was still out when the wait gave up.
        ctrls->loadDeps(nullptr);
        return vltest::waitUntil([&] { return !ctrls->requestOut(); });
    }
    QStringList items() const
    {
        QStringList list;
        for (int i = 0; i < ctrls->comboCtrl()->count(); ++i)
            list << ctrls->comboCtrl()->itemText(i);
        return list;
    }

    // The order of these members matters: app is built before the window and outlives it, and
    // ctrls, which is given the addresses of busy and window, is destroyed before both.
    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = nullptr;
    QWidget window;
    unsigned char busy = 0;
    std::unique_ptr<DepsCtrls> ctrls;
};

TEST_F(DepsService, ListsOfTheNodeInUse)
{
    RealService svc;
    struct Case {
        std::string node;
        bool offerEmpty;
        std::string value;
        QStringList shown;
        std::string chosen; // after readValue; "-" for none
    };
    // The list is shown sorted, and its empty entry is left out unless offerEmpty is set, when an
    // empty line comes first. With "" as the value and no empty line, nothing is chosen. A list of
    // one entry is shown without the empty line, and that entry is chosen even though the value
    // was Sales. In the node with sales and Sales, the value picks the one in the same case.
    for (const Case& c : {
             Case{kListNode, false, "", {"Alpha", "beta"}, "-"},
             Case{kListNode, false, "beta", {"Alpha", "beta"}, "beta"},
             Case{kListNode, true, "", {"", "Alpha", "beta"}, ""},
             Case{kSingleNode, true, "Sales", {"Finance"}, "Finance"},
             Case{kCaseNode, false, "Sales", {"sales", "Sales", "Support"}, "Sales"},
             Case{kChildNode, false, "Legal", {"Contracts", "Legal"}, "Legal"},
         }) {
        SCOPED_TRACE(c.node + " value " + c.value);
        useService(svc.port(), c.node);
        make(c.offerEmpty);
        ctrls->value = c.value;
        ASSERT_TRUE(load());
        EXPECT_TRUE(ctrls->listShown());
        EXPECT_EQ(items(), c.shown);
        EXPECT_EQ(ctrls->readValue(), c.chosen != "-");
        // When nothing is chosen, readValue returns false and also leaves the value empty.
        EXPECT_EQ(ctrls->value, c.chosen == "-" ? "" : c.chosen);
        EXPECT_TRUE(prompts->shown().empty());
    }
}

TEST_F(DepsService, FreeTextWithItsExpression)
{
    RealService svc;
    useService(svc.port(), kFreeNode);
    make(false);
    ctrls->value = "ab-1";
    ASSERT_TRUE(load());
    EXPECT_FALSE(ctrls->listShown());
    // The fixture's raw string holds two backslashes, which JSON reads as one; this ordinary
    // literal also stands for one, so the two agree.
    EXPECT_EQ(ctrls->regex(), "[A-Z]{2}-\\d+");
    EXPECT_EQ(ctrls->deps()->field<Cfg::DepFieldIdxs::ALERT>().value.value, "Two letters, a dash and a number");
    EXPECT_EQ(ctrls->editCtrl()->text(), QStringLiteral("ab-1"));
    // The stored value ab-1 is shown although it does not match the expression, because small
    // letters are outside [A-Z]. Only reading it back fails, and that empties value. AB-1 has two
    // capitals, a dash and a digit, so it passes.
    EXPECT_FALSE(ctrls->readValue());
    EXPECT_EQ(ctrls->value, "");
    ctrls->editCtrl()->setText(QStringLiteral("AB-1"));
    EXPECT_TRUE(ctrls->readValue());
    EXPECT_EQ(ctrls->value, "AB-1");
}

TEST_F(DepsService, ReadOnlyAsksAndShowsTheValueOnly)
{
    RealService svc;
    useService(svc.port(), kListNode);
    make(true);
    ctrls->value = "beta";
    // The flag is set before the load. The node has a list, yet the value appears in the disabled
    // edit field and no list is shown.
    ctrls->readOnly = true;
    ASSERT_TRUE(load());
    EXPECT_FALSE(ctrls->listShown());
    EXPECT_FALSE(ctrls->editCtrl()->isEnabled());
    EXPECT_EQ(ctrls->editCtrl()->text(), QStringLiteral("beta"));
}

TEST_F(DepsService, ASecondLoadWhileTheFirstIsOutSendsNothing)
{
    RealService svc;
    useService(svc.port(), kListNode);
    make(false);
    ctrls->loadDeps(nullptr);
    // No events have run since the call, so the request must still be out, and the next call meets
    // it in that state.
    ASSERT_TRUE(ctrls->requestOut());
    ctrls->loadDeps(nullptr);
    ASSERT_TRUE(vltest::waitUntil([&] { return !ctrls->requestOut(); }));
    EXPECT_EQ(items(), (QStringList{"Alpha", "beta"}));
    // Nothing else arrives: a second fill would leave the flag and the list as they are,
    // so the proof is the scripted service below that counts requests.
    vltest::drainEvents();
    EXPECT_FALSE(ctrls->requestOut());

    vltest::ScriptedSvc scripted;
    // The delay keeps the first request unanswered while the two further calls are made; each of
    // them would add to the count if it sent anything.
    answerOneDepartment(scripted, std::chrono::milliseconds(300));
    useService(scripted.port(), kListNode);
    make(false);
    ctrls->loadDeps(nullptr);
    ctrls->loadDeps(nullptr);
    ctrls->loadDeps(nullptr);
    ASSERT_TRUE(vltest::waitUntil([&] { return !ctrls->requestOut(); }));
    vltest::drainEvents();
    EXPECT_EQ(scripted.requests().size(), 1u);
    EXPECT_EQ(items(), QStringList{"x"});
}

TEST_F(DepsService, TheServiceGoneIsReportedAndTheControlKeepsItsList)
{
    RealService svc;
    useService(svc.port(), kListNode);
    make(false);
    ASSERT_TRUE(load());
    ASSERT_EQ(items(), (QStringList{"Alpha", "beta"}));
    // Picking beta, not the first entry, lets the last check show that the selection survives the
    // failure along with the entries.
    ctrls->comboCtrl()->setCurrentIndex(1);
    svc.stop();

    vltest::LogTail log;
    ASSERT_TRUE(load());
    // The end of the request and the message are waited for separately, so the test does not
    // depend on which comes first.
    ASSERT_TRUE(vltest::waitUntil([&] { return !prompts->shown().empty(); }));
    ASSERT_EQ(prompts->shown().size(), 1u);
    const QString text = prompts->shown().front().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("IPC Comminucation error.\n"))) << text.toStdString();
    EXPECT_GT(text.size(), QStringLiteral("IPC Comminucation error.\n").size()) << "the error follows";
    EXPECT_TRUE(log.contains("Error getting departments from VLSvc. ")) << log.text();
    EXPECT_EQ(items(), (QStringList{"Alpha", "beta"}));
    EXPECT_EQ(ctrls->comboCtrl()->currentIndex(), 1);
}

TEST_F(DepsService, RepliesThatAreNoOnePartAreFailures)
{
    struct Case {
        const char* response;
        const char* shown;
    };
    for (const Case& c : {
             // A usable reply names exactly one part. Two ids and no id both fail that, and the
             // third reply names one part but has a number where the list of values belongs. Its
             // expected text ends with a full stop and a blank because a detail follows.
             Case{R"({"ids":["a=one","a=two"]})", "Failed to get departments configuration"},
             Case{R"({"ids":[]})", "Failed to get departments configuration"},
             Case{R"({"ids":["u=ann/o=sales/a=acme"],"deps":{"vals":5}})", "Failed to get departments configuration. "},
         }) {
        SCOPED_TRACE(c.response);
        vltest::ScriptedSvc scripted;
        scripted.script(Ipc::GetDepsCfg::TAG, vltest::ScriptedSvc::Answer::reply(json::strToObject(c.response)));
        useService(scripted.port(), kListNode);
        make(false);
        ctrls->value = "kept";
        // This part is in free-text mode, so the edit field is in view before the failing load,
        // and the checks at the end can show that the bad reply changed neither the text nor the
        // mode.
        const Cfg::Departments shown(json::strToObject(R"({"vals":["kept"],"list_mode":false})"), false);
        ctrls->loadDeps(&shown);
        vltest::LogTail log;
        // The prompts add up over the passes of the loop, so each pass checks for one more than
        // before.
        const std::size_t before = prompts->shown().size();
        ASSERT_TRUE(load());
        ASSERT_EQ(prompts->shown().size(), before + 1);
        const QString text = prompts->shown().back().text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("IPC Comminucation error.\n") + QString::fromLatin1(c.shown)))
            << text.toStdString();
        EXPECT_TRUE(log.contains(std::string("Error getting departments from VLSvc. ") + c.shown)) << log.text();
        EXPECT_EQ(ctrls->editCtrl()->text(), QStringLiteral("kept"));
        EXPECT_FALSE(ctrls->listShown());
    }
}

TEST_F(DepsService, AReplyAfterTheControlWentTouchesNothing)
{
    vltest::ScriptedSvc scripted;
    answerOneDepartment(scripted, std::chrono::milliseconds(200));
    useService(scripted.port(), kListNode);
    make(false);
    ctrls->loadDeps(nullptr);
    // The controls may go only once the service has the request; otherwise there might be no reply
    // on its way to test.
    ASSERT_TRUE(scripted.waitForRequests(1));
    ctrls.reset();
    // The reply still arrives and is dropped.
    QTest::qWait(400);
    vltest::drainEvents();
    EXPECT_TRUE(prompts->shown().empty());
}

// The department drop-down open, filled from the real service, in a small form. With
// VL_SCREENSHOT_DIR set it is saved as pv-deps.png.
using ControlsScreens = DepsService;

// The alias gives these tests the same fixture class under a suite name of their own, so they can
// be picked by a filter.
TEST_F(ControlsScreens, DepartmentListOpen)
{
    RealService svc;
    useService(svc.port(), kCaseNode);
    window.setWindowTitle(QStringLiteral("Mailing options"));
    auto* form = new QFormLayout(&window);
    make(true);
    // Both controls go into the form, since the node's settings decide which of the two is used.
    form->addRow(QStringLiteral("Department:"), ctrls->comboCtrl());
    form->addRow(QString(), ctrls->editCtrl());
    window.resize(360, 80);
    window.move(60, 60);
    window.show();
    ctrls->value = "Sales";
    ASSERT_TRUE(load());
    ASSERT_EQ(items(), (QStringList{"", "sales", "Sales", "Support"}));
    ctrls->comboCtrl()->showPopup();
    // The open list is a top-level window of its own, so it is waited for and passed to the
    // screenshot beside the form.
    QWidget* popup = ctrls->comboCtrl()->view()->window();
    ASSERT_TRUE(vltest::waitUntil([&] { return popup->isVisible(); }));
    vltest::saveWindowsShot({&window, popup}, "pv-deps.png");
}

} // namespace
