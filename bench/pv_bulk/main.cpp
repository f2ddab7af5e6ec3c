// What the bulk procedures and their progress dialog add to the library's mailing-file
// procedures, both on one connection to the database server program on 127.0.0.1:
// exporting 20 mailings of 50 pages (ExportProc under its dialog against one bare
// ExportPackProc per mailing, all started at once) and importing the 20 files
// (ImportProc under its dialog against ImportPackProc per file, one after the other,
// each file's record saved as it is sent). The databases are emptied between rounds,
// outside the timed part, so each import stores new mailings. The server program runs
// on one CPU and the client's threads on another (see CpuPlacement.h).
#include "bench/common/BenchCheck.h"
#include "bench/common/BenchMailings.h"
#include "bench/common/CpuPlacement.h"
#include "bench/common/GuiPump.h"

#include "preview/mailings/bulk/BulkGui.h"
#include "preview/mailings/bulk/ExportProc.h"
#include "preview/mailings/bulk/ImportProc.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/ProgressDlgAsync.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/procs/ExportPackProc.h"
#include "outside/libVLMeta/procs/ImportPackProc.h"

#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "servicelib/container/PageSaverI.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace {

// Each benchmark builds a Setup, which starts a server, stores the mailings in a source database
// and opens a second, separate database for imports. Our side runs a procedure under a dialog and
// pumps GUI events until the dialog has closed; the bare side starts the library's procedures or
// commands directly and blocks on a Countdown. The import reads files that the export methods have
// written, so both exports must have run before it. Failures surface as exceptions instead of as
// misleading times.
constexpr int kMailings = 20;
constexpr int kPagesPerMailing = 50;
// An export round takes tens of milliseconds: more rounds keep one slow round from
// moving the median. An import round takes about a second of database writes.
constexpr int kExportRounds = 15;
constexpr int kImportRounds = 5;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts down the bare side's ends; waited for with a bound.
class Countdown {
public:
    // Has to be called before the work it stands for is started, so that an end cannot be counted
    // ahead of its own announcement.
    void add(int n)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left_ += n;
    }
    void done()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The notification is sent with the mutex held, so the waiting thread cannot return and
        // destroy this object while notify_all still runs. Zero may be reached early, when a reply
        // arrives before the next add; that does no harm because wait is called only after the
        // last add.
        if (--left_ == 0)
            cv_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is tested before sleeping and after each wake-up, so ends that came before
        // the wait and spurious wake-ups are both handled.
        if (!cv_.wait_for(lock, std::chrono::seconds(60), [this] { return left_ == 0; }))
            throw std::runtime_error("no end within 60 s");
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int left_ = 0;
};

// Adds nothing to the library's export but a report of its end, which bareExport waits for.
class BareExport : public ExportPackProc {
public:
    BareExport(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job, const boost::filesystem::path& path,
               Countdown& ends)
        : ExportPackProc(proxy, std::move(job), path), ends_(ends)
    {
    }
    void done() override
    {
        // The base class finishes first; once the last end is counted, bareExport may return and
        // the Countdown is gone.
        ExportPackProc::done();
        ends_.done();
    }

private:
    Countdown& ends_;
};

// Counts the replies of the bare import's records and pages.
class Replies : public Ipc::DB::CmdProcessorDBI {
public:
    explicit Replies(Countdown& ends) : ends_(ends) {}
    void dispatch(std::shared_ptr<Ipc::CmdI>) override { ends_.done(); }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        throw std::runtime_error(text);
    }

private:
    Countdown& ends_;
};

// No mailing exists when the import runs: nothing is asked; the finish actions do
// nothing.
class NoGui : public bulk::BulkGui {
public:
    // Answers at once, inside the call, so the procedure goes on without a window or a user.
    void askOkCancel(std::string, std::function<void(bool)> answer) override { answer(true); }
    void openMailing(const std::string&) override {}
    void closeMailingWindows(const std::vector<std::string>&) override {}
    void selectFolderOf(const std::string&) override {}
};

std::shared_ptr<CVLJob> mailing(int n)
{
    auto job = bench::benchMailing(n, kPagesPerMailing);
    job->setStatusFolderCfgId(102, "draft", false);
    return job;
}

SharedMemBuffer page(int seed) { return bench::benchPage(seed); }

// The order of the members matters. The client CPU scope precedes everything that may start
// threads, and destruction runs backwards: the application and the connections go before the
// server, and the server before the directories it works in.
struct Setup {
    bench::CpuPlacement cpus;
    bench::CpuPlacement::Scope onClientCpu = cpus.clientSide();
    testfs::TempDir data;
    testfs::TempDir files;
    // Optional so that it can be started in the constructor's body, after its configuration is
    // written and while the server CPU scope is held.
    std::optional<testdb::DBServerProcess> server;
    std::unique_ptr<Ipc::SvcProxy> source;
    std::unique_ptr<Ipc::SvcProxy> target;
    std::shared_ptr<testdb::DBExchange> exchange = std::make_shared<testdb::DBExchange>();
    std::vector<std::shared_ptr<CVLJob>> jobs;
    // Kept in the order of jobs. They name the mailings to export, the files to import and the
    // records to erase between rounds.
    std::vector<std::string> ids;
    qtmfc::AppBase app;
    bench::GuiPump pump;

    Setup()
    {
        testdb::DBServerProcess::writeConfig(data.path());
        {
            const auto onServerCpu = cpus.serverSide();
            server.emplace(data.path());
        }
        if (!server->listening())
            throw std::runtime_error("the database server did not start");
        // Source and target are separate databases, so the exported mailings do not already exist
        // where they are imported.
        source = testdb::dbProxy(server->port(), "bench");
        target = testdb::dbProxy(server->port(), "imported");
        for (int n = 0; n < kMailings; ++n) {
            auto job = mailing(n);
            run(*source, std::make_shared<Ipc::DB::SavePack>(exchange, job->fullPackInf(), job->serialize()));
            int p = 0;
            for (const auto& pg : job->doc(0)->getSection(0)->pages)
                run(*source, std::make_shared<Ipc::DB::SetData>(exchange, job->id, pg->name(), page(n * 100 + p++)));
            // The id is copied before the job is moved away on the next line.
            ids.push_back(job->id);
            jobs.push_back(std::move(job));
        }
    }
    // Sends one command and waits for its outcome. An empty text means success; anything else is
    // thrown, so a failed setup or erase stops the benchmark.
    void run(Ipc::SvcProxy& proxy, std::shared_ptr<Ipc::CmdI> cmd)
    {
        const std::string outcome = exchange->run(proxy, std::move(cmd));
        if (!outcome.empty())
            throw std::runtime_error(outcome);
    }
    // Creates the directory on first use; later calls find it there and change nothing.
    boost::filesystem::path folder(const char* side) const
    {
        const boost::filesystem::path path = boost::filesystem::path(files.path().string()) / side;
        boost::filesystem::create_directories(path);
        return path;
    }
    // Only builds paths and does not check that the files exist. The names follow the pattern that
    // bareExport writes, the mailing's id plus .vlm.
    std::deque<std::string> filesIn(const char* side) const
    {
        std::deque<std::string> paths;
        for (const std::string& id : ids)
            paths.push_back((folder(side) / (id + ".vlm")).string());
        return paths;
    }
    // Also runs before the first import, when nothing is stored yet, so erasing an absent id has
    // to come back without an error text too.
    void emptyTarget()
    {
        for (const std::string& id : ids)
            run(*target, std::make_shared<Ipc::DB::ErasePack>(exchange, id));
    }
    // Runs the procedure under its progress dialog, as the all-mailings window does, and
    // pumps the GUI thread until the dialog's window has gone.
    template <class Proc>
    void underDialog(const std::shared_ptr<Proc>& proc, ProgressDlgAsync* dialog)
    {
        // Captured by reference in onClose; this is sound only because until() keeps this frame
        // alive while the dialog is open.
        bool closed = false;
        // Both callbacks are set before showModeless, since showing the dialog is what starts the
        // procedure. They hold the procedure by shared pointer, which keeps it alive as long as
        // the dialog can call it.
        dialog->onShow = [proc] { proc->start(); };
        dialog->onClose = [proc, &closed] {
            // Runs before closed is set, so the finish action is part of the measured time.
            proc->runFinishAction();
            closed = true;
        };
        dialog->showModeless(false);
        pump.until(closed, "the dialog did not close within 10 s");
    }
    double ourExport()
    {
        // The clock starts before the dialog is created, so its creation, display and closing all
        // count as ours.
        const auto start = Clock::now();
        ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Mailing Export"), nullptr, QString());
        auto proc = std::make_shared<bulk::ExportProc>(*source, dialog->handle(), std::make_shared<NoGui>(),
                                                       folder("ours"), ids);
        underDialog(proc, dialog);
        return secondsSince(start);
    }
    double bareExport()
    {
        const auto start = Clock::now();
        Countdown ends;
        // The full number is added before the first start. Adding one at a time would also work,
        // but this way the count reaches zero only when all 20 exports have ended.
        ends.add(kMailings);
        // No reference to the export is kept here; its end is seen only through the Countdown.
        for (const auto& job : jobs)
            std::make_shared<BareExport>(*source, job, folder("bare") / (job->id + ".vlm"), ends)->start();
        ends.wait();
        return secondsSince(start);
    }
    double ourImport()
    {
        // Done before the clock starts. Without it, later rounds would meet mailings that are
        // already stored.
        emptyTarget();
        const auto start = Clock::now();
        ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Mailing Import"), nullptr, QString());
        auto proc = std::make_shared<bulk::ImportProc>(*target, dialog->handle(), std::make_shared<NoGui>(),
                                                       filesIn("ours"));
        underDialog(proc, dialog);
        // An import that left out files would look fast, so a short result is an error and not a
        // time.
        if (proc->importedIds().size() != ids.size())
            throw std::runtime_error("the import stored " + std::to_string(proc->importedIds().size()) + " mailings");
        return secondsSince(start);
    }
    double bareImport()
    {
        emptyTarget();
        const auto start = Clock::now();
        Countdown ends;
        auto replies = std::make_shared<Replies>(ends);
        for (const std::string& path : filesIn("bare")) {
            auto file = std::make_shared<ImportPackProc>(*target, path);
            // Must succeed before job() is used; a false return carries its reason in errorText().
            if (!file->initPack())
                throw std::runtime_error(file->errorText());
            file->job()->copyPages(*file, *file);
            // Counted before sending, because the reply may arrive at once. In the other order the
            // count could drop from 0 to -1, and the test for zero in done() would be missed.
            ends.add(1);
            target->sendCmd(
                std::make_shared<Ipc::DB::SavePack>(replies, file->job()->fullPackInf(), file->job()->serialize()));
        }
        ends.wait();
        return secondsSince(start);
    }
};

void BM_BulkExport(benchmark::State& state)
{
    Setup s;
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateTimedRounds(kExportRounds, [&] { return s.ourExport(); }, [&] { return s.bareExport(); });
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
}

void BM_BulkImport(benchmark::State& state)
{
    Setup s;
    // These two runs are not measured. They write the files that the imports read: the dialog side
    // takes those in "ours", the bare side those in "bare".
    s.ourExport();
    s.bareExport();
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateTimedRounds(kImportRounds, [&] { return s.ourImport(); }, [&] { return s.bareImport(); });
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
}

// The counter names must match the registered names with the suffixes added by Iterations(1) and
// UseRealTime(); changing either call means changing the strings below.
const bool registered = [] {
    benchmark::RegisterBenchmark("BM_BulkExport", BM_BulkExport)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("BM_BulkImport", BM_BulkImport)->Iterations(1)->UseRealTime();
    bench::addCounterSlowdown("pv_bulk_export_20x50_pages", "BM_BulkExport/iterations:1/real_time", "ours_s", "bare_s",
                              1.15);
    bench::addCounterSlowdown("pv_bulk_import_20x50_pages", "BM_BulkImport/iterations:1/real_time", "ours_s", "bare_s",
                              1.15);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::offscreenGuiMain(argc, argv, "bench_pv_bulk"); }
