// One status check of VLWatch (the App and Inet parts from VLService, the two mailing
// lists of a database holding 50,000 mailings from VLDBServer, replies handled on the GUI
// thread, the count and the balloon) against the same four round trips by bare
// processors on raw connections made once to the same two programs, in alternating
// rounds of the same run. The check makes its connections afresh each time, as the
// program does; the lists' transfer dominates both sides.
#include "bench/common/BareSvcProc.h"
#include "bench/common/BenchCheck.h"
#include "bench/common/DBReplyWaiter.h"
#include "bench/common/GuiPump.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "servicelib/commands/PartCmds.h"
#include "tools/vldemo/Mailings.h"
#include "watch/CVLWatchApp.h"
#include "watch/TrayI.h"
#include "watch/WatchController.h"
#include "watch/tests/CheckWorld.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace watchtest;

constexpr int kMailings = 50000;
constexpr int kRounds = 7;

class NoTray : public TrayI {
public:
    void setHandlers(Handlers) override {}
    bool available() const override { return true; }
    void showIcon(const QString&) override {}
    void setTip(const QString&) override {}
    void showBalloon(const QString&, const QString&) override { ++balloons; }
    void removeIcon() override {}
    int balloons = 0;
};

// Records only (no page data): the lists read nothing else. Half in each folder, some of
// every kind the check counts.
void seed(const World& world)
{
    auto db = vldemo::dbProxy("127.0.0.1:" + world.mailDbPort(), "ann", Ipc::DB::Connect::CREATE);
    auto waiter = std::make_shared<bench::DBReplyWaiter>();
    const long statuses[] = {11, -3, 2, 7, -4, 5};
    for (int i = 0; i < kMailings; ++i) {
        CVLJob job;
        job.id = "M" + std::to_string(1000000 + i);
        job.title = "Letters " + std::to_string(i);
        job.folder = i % 2 ? "submit" : "upload";
        job.status = static_cast<std::int32_t>(statuses[i % 6]);
        job.userCfgId = i % 10 ? kAnn : kBob;
        job.submitTime = 1700000000;
        job.receivedTime = 1700000000;
        db->sendCmd(std::make_shared<Ipc::DB::SavePack>(waiter, job.fullPackInf(), job.serialize()));
    }
    for (int i = 0; i < kMailings; ++i)
        waiter->wait();
}

void BM_StatusCheck(benchmark::State& state)
{
    World world;
    seed(world);
    const boost::filesystem::path file = Proxies::cfgFilePath();
    boost::filesystem::create_directories(file.parent_path());
    std::ofstream(file.string()) << R"({"vlsvc_host": "127.0.0.1:)" << world.svcPort() << R"("})";
    GuiDispatchWnd::setPolicy(GuiDispatchWnd::Policy::LogOnly);
    GuiDispatchWnd::inst();

    auto owned = std::make_unique<NoTray>();
    NoTray& tray = *owned;
    const std::shared_ptr<CVLWatchApp> app = CVLWatchApp::create(kAnn);
    WatchController controller(WatchController::CHECK_PERIOD, CVLWatchApp::checkCallable(app), std::move(owned),
                               GuiCommand{});
    // The GUI thread's loop, blocked while no event is pending, as the program's own.
    QTimer deadline;
    deadline.setSingleShot(true);
    const auto check = [&] {
        const unsigned before = app->checksEnded();
        app->checkStatus(controller);
        deadline.start(10000);
        while (app->checksEnded() == before && deadline.isActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (app->checksEnded() == before)
            throw std::runtime_error("the status check did not end within 10 s");
        deadline.stop();
    };

    Ipc::SvcProxy svc(Ipc::HostPort("127.0.0.1", std::to_string(world.svcPort())), Ipc::Timeouts());
    const std::unique_ptr<Ipc::SvcProxy> db =
        vldemo::dbProxy("127.0.0.1:" + world.mailDbPort(), "ann", Ipc::DB::Connect::EXISTING);
    auto appProc = std::make_shared<bench::BareSvcProc<Ipc::GetAppCfg>>();
    auto inetProc = std::make_shared<bench::BareSvcProc<Ipc::GetInetCfg>>();
    auto lists = std::make_shared<bench::DBReplyWaiter>();
    const std::string upload = "upload";
    const std::string submit = "submit";
    const auto bare = [&] {
        svc.sendCmd(std::make_shared<Ipc::GetAppCfg>(appProc, Cfg::Id(kAnn.c_str()), Ipc::Inherited::Include));
        appProc->turn.wait();
        svc.sendCmd(std::make_shared<Ipc::GetInetCfg>(inetProc, Cfg::Id(kAnn.c_str()), Ipc::Inherited::Include));
        inetProc->turn.wait();
        for (const std::string* folder : {&upload, &submit}) {
            Ipc::DB::GetPackInfos::ConstrArgs args;
            args.processor = lists;
            args.folder = folder;
            db->sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
        }
        lists->wait();
        lists->wait();
    };
    // Both sides have met the servers before either is timed.
    check();
    bare();
    if (tray.balloons != 1 || controller.exitCode() != 0)
        state.SkipWithError("the check found nothing to show");

    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(kRounds, check, bare);
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
    Proxies::inst().reset(false);
    GuiDispatchWnd::inst()->shutDown();
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_StatusCheck", BM_StatusCheck)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("watch_check_50000_mailings", "BM_StatusCheck/iterations:1/real_time", "ours_s",
                              "bare_s", 1.2);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::offscreenGuiMain(argc, argv, "bench_watch_check"); }
