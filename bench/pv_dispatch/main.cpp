// Replies carried to the GUI thread: 100,000 commands queued from 4 threads through the
// dispatcher and visited on the GUI thread, against 100,000 bare posted events of an
// empty event from the same 4 threads, handled by a plain QObject. Both sides run in
// alternating rounds of the same run, placed on the same CPUs (see CpuPlacement.h).
#include "bench/common/BenchCheck.h"
#include "bench/common/CpuPlacement.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "servicelib/commands/RegistrationCmds.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kCommands = 100000;
constexpr int kThreads = 4;
// Rounds of about a tenth of a second a side: many of them, so that a few rounds that
// another process interrupted do not move the median.
constexpr int kRounds = 21;

class CountingProc : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI> {
public:
    void visit(Ipc::SvcRegistered&) override { ++visited; }
    int visited = 0;
};

class CountingReceiver : public QObject {
public:
    static QEvent::Type type()
    {
        static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    void customEvent(QEvent* event) override
    {
        if (event->type() == type())
            ++handled;
    }
    int handled = 0;
};

// Runs the producers (each gets its share of the indexes) while the calling thread, the
// GUI thread, handles events until done says so; then joins them.
template <class Produce, class Done>
void runRound(const bench::CpuPlacement& cpus, Produce produce, Done done)
{
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([t, &cpus, &produce] {
            const auto onIoCpu = cpus.clientSide();
            for (int i = t; i < kCommands; i += kThreads)
                produce(i);
        });
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    for (auto& p : producers)
        p.join();
}

void BM_GuiDispatch(benchmark::State& state)
{
    int argc = 1;
    char name[] = "bench_pv_dispatch";
    char* argv[] = {name, nullptr};
    // The GUI thread on a CPU of its own and the four producers, the I/O threads, on
    // another, on both sides: left to the scheduler to share three CPUs among the five
    // threads, the figure of the same code went from 1.5 to 2.4, run by run; placed, it
    // stays within 1.2 to 1.5.
    const bench::CpuPlacement cpus;
    const auto onGuiCpu = cpus.serverSide();
    QCoreApplication app(argc, argv);
    GuiDispatchWnd* dispatcher = GuiDispatchWnd::inst();

    auto proc = std::make_shared<CountingProc>();
    // Made once: a command whose message was handled may be queued again.
    std::vector<std::shared_ptr<Ipc::CmdI>> commands;
    commands.reserve(kCommands);
    for (int i = 0; i < kCommands; ++i)
        commands.push_back(std::make_shared<Ipc::SvcRegistered>(proc));
    CountingReceiver receiver;

    bench::AlternatingTimes m{};
    for (auto _ : state) {
        m = bench::alternateRounds(
            kRounds,
            [&] {
                const int target = proc->visited + kCommands;
                runRound(
                    cpus, [&](int i) { dispatcher->queueCmd(commands[static_cast<std::size_t>(i)]); },
                    [&] { return proc->visited >= target; });
            },
            [&] {
                const int target = receiver.handled + kCommands;
                runRound(
                    cpus, [&](int) { QCoreApplication::postEvent(&receiver, new QEvent(CountingReceiver::type())); },
                    [&] { return receiver.handled >= target; });
            });
    }
    if (dispatcher->waitingCount() != 0)
        state.SkipWithError("commands were left waiting");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
    dispatcher->shutDown();
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_GuiDispatch", BM_GuiDispatch)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("pv_dispatch_100k_from_4_threads", "BM_GuiDispatch/iterations:1/real_time", "ours_s",
                              "bare_s", 2.0);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::main(argc, argv); }
