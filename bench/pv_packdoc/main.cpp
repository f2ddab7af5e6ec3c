// Opening a stored mailing of 2,000 letters in the mailing window: the document's load
// (OpenPackProc, the reply carried to the GUI thread, the mailing built, shown and the
// options pane refilled) against a bare GetPack on the same connection whose reply
// builds the same CVLJob on the connection's thread. The database server's command
// server runs in this process. Both sides run in alternating rounds of the same run.
#include "bench/common/BenchCheck.h"
#include "bench/common/DBReplyWaiter.h"
#include "bench/common/GuiPump.h"
#include "preview/app/CfgApp.h"
#include "preview/mailings/CPackMFCDoc.h"
#include "preview/mailings/CPackFrame.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/View.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "VLDBServer/DBListener.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/cfg/App.h"
#include "shared/ipc/SvcProxy.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

// Saves one draft over the shared Proxies connection, then fetches it by id in two ways and
// compares the seconds they take. The document's way ends when LoadWatch, updated while the GUI
// thread pumps events, sees a job; the bare way ends when BareOpen, called with the reply, wakes
// the waiting thread. Both need the stored mailing, so the reply to the save is awaited before the
// rounds begin. A missing mailing or a wrong letter count on either side turns the result into an
// error.
constexpr int kLetters = 2000;
constexpr int kRounds = 11;
constexpr const char* kDbName = "bench";

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A draft of one letters document: one one-page section and one letter per addressee.
std::unique_ptr<CVLJob> draftOf2000Letters()
{
    auto job = std::make_unique<CVLJob>("Invoice March");
    auto doc = std::make_shared<CVLDocument>("Invoice March.pdf");
    for (int s = 0; s < kLetters; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "P%05d.TDD", s + 1);
        // Section s gets the page numbered s + 1: section 0 holds P00001.TDD and section 1999
        // holds P02000.TDD.
        doc->getSection(static_cast<std::size_t>(s))->addPage(CVLPage::create(name), false);
    }
    job->addLettersDoc(std::move(doc));
    std::vector<std::unique_ptr<CVLLetter>> letters;
    for (int s = 0; s < kLetters; ++s) {
        auto letter = std::make_unique<CVLLetter>();
        // The 0 goes with the one document added above and s with its section, so letter 7 refers
        // to section 7 and page P00008.TDD.
        letter->letterSections.emplace_back(0, static_cast<std::size_t>(s));
        Cfg::ExtractedField postal("Postal", json::Value("Addressee " + std::to_string(s) + "\nStreet 1\nTown"), 10,
                                   true, Cfg::IGNORE_ON_GROUP_COMPARE, true, true, false, Cfg::ExtractedField::VALID);
        letter->fields.emplace(postal.priority(), postal);
        letter->fieldsValid = true;
        letters.push_back(std::move(letter));
    }
    job->setLetters(std::move(letters));
    job->SetFolder("draft");
    job->SetStatus(102, "");
    return job;
}

// The bare side: the reply's mailing is built where the reply arrives.
class BareOpen : public Ipc::DB::CmdProcessorDBI {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override
    {
        // The cast is unchecked and holds because this processor is handed over with GetPack
        // requests only.
        auto& get = static_cast<Ipc::DB::GetPack&>(*cmd);
        auto job = std::make_shared<CVLJob>(get.packData(), get.pInf().get(), true);
        // Signalled while job is still alive, so the waiting thread does not wait for its
        // destruction at the end of this method.
        finish(job->getLetterCount() == kLetters);
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string&) override
    {
        // An error ends the wait as well, with false, instead of letting it run into its 30
        // seconds.
        finish(false);
        return true;
    }
    bool wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a reply that came before this call: done_ is then already true and
        // the wait returns at once.
        if (!cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; }))
            return false;
        // One object serves all rounds, so the flag is cleared under the lock for the next round
        // to wait for its own reply.
        done_ = false;
        return ok_;
    }

private:
    void finish(bool ok)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            ok_ = ok;
        }
        // Notified once the lock is released, so that the woken thread need not block on the
        // mutex.
        cv_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    bool ok_ = false;
};

// The document's view: the load is over when an update finds the mailing there.
class LoadWatch : public qtmfc::View {
public:
    LoadWatch(qtmfc::Document& doc, bool& loaded) : qtmfc::View(doc), loaded_(loaded) {}
    void onUpdate(qtmfc::View*, int, QObject*) override
    {
        // The cast needs the constructor to have been given a CPackMFCDoc. An update that finds no
        // job writes false, so pumping goes on.
        loaded_ = static_cast<CPackMFCDoc&>(document()).job() != nullptr;
    }

private:
    // The flag belongs to the caller and must outlive the view.
    bool& loaded_;
};

Cfg::App appFor(std::uint16_t port)
{
    json::Object app;
    app["m"] = 0;
    app["db_host"] = "127.0.0.1:" + std::to_string(port);
    app["db_name"] = kDbName;
    // Colour, plex and purchase order: the pane fills them without asking the service.
    json::Array shown;
    // The highest bit set is 59, below the sign bit 63, so the signed value stays positive.
    shown.push_back(static_cast<std::int64_t>((1ull << 54) | (1ull << 55) | (1ull << 59)));
    shown.push_back(0);
    app["show_ctrls"] = shown;
    return Cfg::App(app, false);
}

void BM_OpenPack(benchmark::State& state)
{
    qtmfc::AppBase appBase;
    GuiDispatchWnd::inst();
    const auto listener = Ipc::DB::Listener::start(0, true, 600);
    Proxies::inst().init("u=bench/a=bench", "bench");
    const Cfg::App app = appFor(listener->port());
    g_cfgApp = std::make_unique<Cfg::App>(app);
    Proxies::inst().setDBConnection(app, nullptr);

    const std::unique_ptr<CVLJob> stored = draftOf2000Letters();
    {
        auto waiter = std::make_shared<bench::DBReplyWaiter>();
        Proxies::inst().dbProxy().sendCmd(
            std::make_shared<Ipc::DB::SavePack>(waiter, stored->fullPackInf(), stored->serialize()));
        waiter->wait();
    }

    bool loaded = false;
    CPackMFCDoc doc;
    CPackFrame frame(nullptr, nullptr);
    // Attached before the first reload, because this view's updates are what turns loaded true.
    frame.setView(new LoadWatch(doc, loaded));
    doc.setPathName(QString::fromStdString(stored->id));
    bench::GuiPump pump;
    auto bare = std::make_shared<BareOpen>();
    const Ipc::PackInfo key(stored->id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
    bool bareOk = true;

    bench::AlternatingTimes m{};
    for (auto _ : state) {
        m = bench::alternateTimedRounds(
            kRounds,
            [&] {
                // A true left over from the previous round would pass for this round's load.
                loaded = false;
                const auto start = std::chrono::steady_clock::now();
                doc.reload();
                pump.until(loaded, "the mailing was not loaded");
                return seconds(start);
            },
            [&] {
                const auto start = std::chrono::steady_clock::now();
                Proxies::inst().dbProxy().sendCmd(std::make_shared<Ipc::DB::GetPack>(bare, key));
                // wait() stands first so that it runs even after a failed round; the other way
                // round, the short circuit would skip it and time only the sending.
                bareOk = bare->wait() && bareOk;
                return seconds(start);
            });
    }
    if (!bareOk || !doc.job() || doc.job()->getLetterCount() != kLetters)
        state.SkipWithError("a side did not load the mailing");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;

    g_cfgApp.reset();
    // The client's connections are dropped and given up to 10 seconds to retire before the
    // listener they talk to is stopped.
    Proxies::inst().reset(false);
    Proxies::inst().waitRetired(std::chrono::seconds(10));
    listener->stopRequest();
    listener->waitStopped();
}

// Runs during static initialization, before main's body. The name given to addCounterSlowdown must
// carry the suffixes that Iterations(1) and UseRealTime() add, and the counter names must match
// those set above. With bare_s at 0.10, the factor 1.5 corresponds to 0.15 for ours_s.
const bool registered = [] {
    benchmark::RegisterBenchmark("BM_OpenPack", BM_OpenPack)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("pv_open_pack_2000_letters", "BM_OpenPack/iterations:1/real_time", "ours_s", "bare_s", 1.5);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::offscreenGuiMain(argc, argv, "bench_pv_packdoc"); }
