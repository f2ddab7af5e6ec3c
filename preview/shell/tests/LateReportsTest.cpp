// Work that reports to a progress dialog from a connection's I/O thread after the
// dialog has gone: closed and deleted while a reply is still on its way, and at the
// program's end, when the commands that the closing connections fail report.
#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "preview/shell/ShellShutdown.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "shared/ipc/SvcProxy.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"
#include "tests/support/svcstub/ScriptedStub.h"
#include "tests/support/svcstub/TestWait.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>

#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <string>

namespace {

// A procedure whose replies and failures arrive on the connection's I/O thread, as the
// bulk mailing procedures' do: the first reply reports half way, the second the end; a
// failure reports the text and finishes.
struct ReportingProc : Ipc::CmdProcessorVLSvcI {
    explicit ReportingProc(ProgressHandle progress) : progress(std::move(progress)) {}
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override { cmd->accept(*this); }
    void visit(Ipc::SvcRegistered&) override
    {
        if (++replies == 1) {
            halfWayWanted = progress->setProgress(50, "One of two mailings registered", true);
            halfWay.set();
            return;
        }
        lastWanted = progress->setProgress(100, "Both mailings registered", true);
        progress->finish();
        ended.set();
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        lastWanted = progress->setProgress(100, "Processing failed.\n\n" + text, true);
        progress->finish();
        ended.set();
        return true;
    }
    void send(Ipc::SvcProxy& proxy)
    {
        proxy.sendCmd(std::make_shared<Ipc::SvcRegistered>(
            std::static_pointer_cast<Ipc::CmdProcessorI>(shared_from_this())));
    }

    ProgressHandle progress;
    std::atomic<int> replies{0};
    std::atomic<bool> halfWayWanted{false};
    std::atomic<bool> lastWanted{false};
    vltest::Flag halfWay;
    vltest::Flag ended;
};

// A service that answers its first request at once and holds every later one until
// released (or its bound passed).
class HeldService {
public:
    HeldService()
        : stub_(
              [](std::uint8_t tag, std::shared_ptr<Ipc::CmdProcessorI> p) -> std::shared_ptr<Ipc::CmdI> {
                  return tag == Ipc::SvcRegistered::TAG ? std::make_shared<Ipc::SvcRegistered>(std::move(p)) : nullptr;
              },
              [this](Ipc::CmdI&) {
                  if (++requests_ > 1) {
                      held_.set();
                      release_.wait();
                  }
                  return vltest::ScriptedStub::Action::Answer;
              })
    {
    }
    ~HeldService() { release_.set(); }

    std::string address() const { return stub_.address(); }
    std::uint16_t port() const { return stub_.port(); }
    bool waitHeld() { return held_.wait(); }
    void release() { release_.set(); }

private:
    std::atomic<int> requests_{0};
    vltest::Flag held_;
    vltest::Flag release_;
    vltest::ScriptedStub stub_;
};

class LateReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        vltest::ScriptedPrompts::install();
        parent.resize(800, 600);
        parent.show();
    }
    ProgressDlgAsync* make() { return ProgressDlgAsync::create(QStringLiteral("Registering"), &parent, QString()); }
    static QString text(ProgressDlgAsync* dialog)
    {
        return dialog->findChild<QLabel*>(QString::number(ProgressDlgAsync::TEXT_ID))->text();
    }
    // Starts the procedure's two commands when the dialog is on screen and waits until
    // the first reply was shown and the second is held by the service.
    void startOnShow(ProgressDlgAsync* dialog, const std::shared_ptr<ReportingProc>& proc, Ipc::SvcProxy& proxy)
    {
        dialog->onShow = [proc, &proxy] {
            proc->send(proxy);
            proc->send(proxy);
        };
        dialog->showModeless(true);
        // onShow runs from the event loop.
        ASSERT_TRUE(vltest::waitUntil([&] { return proc->halfWay.isSet(); }));
        ASSERT_TRUE(service.waitHeld());
        EXPECT_TRUE(proc->halfWayWanted);
        // Posted from the I/O thread, shown by the GUI thread.
        EXPECT_TRUE(vltest::waitUntil([&] { return text(dialog) == QStringLiteral("One of two mailings registered"); }));
    }

    qtmfc::AppBase app;
    QMainWindow parent;
    HeldService service;
};

TEST_F(LateReports, AReplyAfterTheDialogWasClosedAndDeletedReportsNothing)
{
    Ipc::SvcProxy proxy("127.0.0.1", std::to_string(service.port()), Ipc::Timeouts());
    ProgressDlgAsync* dialog = make();
    QPointer<ProgressDlgAsync> alive(dialog);
    auto proc = std::make_shared<ReportingProc>(dialog->handle());
    startOnShow(dialog, proc, proxy);

    // The user leaves the work behind; the next progress dialog that closes deletes the
    // parked one.
    dialog->close();
    ASSERT_TRUE(vltest::waitUntil([&] { return dialog->windowDestroyed(); }));
    ProgressDlgAsync* next = make();
    next->showModeless(true);
    next->close();
    ASSERT_TRUE(vltest::waitUntil([&] { return alive.isNull(); }));

    service.release();
    ASSERT_TRUE(proc->ended.wait());
    EXPECT_FALSE(proc->lastWanted);
    vltest::drainEvents();
}

// The program's end with a command still awaited: the connections go first, so its
// failure reaches a dialog that still exists; the dialogs go afterwards.
TEST_F(LateReports, ShutDownFailsTheAwaitedCommandBeforeTheDialogsGo)
{
    {
        boost::filesystem::create_directories(Proxies::cfgFilePath().parent_path());
        boost::filesystem::ofstream file(Proxies::cfgFilePath());
        file << R"({"vlsvc_host": ")" << service.address() << "\"}";
    }
    Proxies::inst().init("", "ann");
    ProgressDlgAsync* dialog = make();
    QPointer<ProgressDlgAsync> alive(dialog);
    auto proc = std::make_shared<ReportingProc>(dialog->handle());
    startOnShow(dialog, proc, Proxies::inst().vlSvcProxy());

    shutDownShell(app);
    EXPECT_TRUE(proc->ended.isSet());
    EXPECT_TRUE(proc->lastWanted);
    EXPECT_TRUE(alive.isNull());
    boost::filesystem::remove(Proxies::cfgFilePath());
}

} // namespace
