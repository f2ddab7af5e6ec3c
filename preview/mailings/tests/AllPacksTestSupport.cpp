/*
 * Drives the all-mailings document without a real frame. useDatabase connects the proxies, then
 * creates the document and hands it the recording window and the scripted dialogs; show loads a
 * folder, settled waits for the work to end, and the window's updates tell what the list heard.
 * Mailings are seeded and changed through a second client, so the document meets them as another
 * program's work. Teardown runs the other way: the document goes first, then pending events, then
 * the connections.
 */
#include "preview/mailings/tests/AllPacksTestSupport.h"

#include "preview/qtmfc/DialogResult.h"

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLJobSearch.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/TestWait.h"
#include "tools/vldemo/SeedMailings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace allpackstest {

void RecordingWindow::addItems(const PackInfoSet& added, const PackInfoSet& updated, const PackInfoSet& removed,
                               bool reset)
{
    ListUpdate update;
    update.reset = reset;
    if (reset)
        shown_.clear();
    // Removed pointers serve only as map keys and are not dereferenced; the id comes from shown_,
    // so this works even if the summary's memory is already gone.
    for (const Ipc::PackInfo* info : removed) {
        const auto found = shown_.find(info);
        if (found == shown_.end()) {
            ADD_FAILURE() << "a summary the list never had was removed";
            continue;
        }
        update.removed.insert(found->second);
        shown_.erase(found);
    }
    for (const Ipc::PackInfo* info : updated) {
        const auto found = shown_.find(info);
        // The failure is recorded without stopping, and the id still enters the update, so the
        // test can go on comparing.
        if (found == shown_.end())
            ADD_FAILURE() << "a summary the list never had was updated: " << info->id;
        update.updated.insert(info->id);
    }
    for (const Ipc::PackInfo* info : added) {
        update.added.insert(info->id);
        shown_[info] = info->id;
    }
    updates.push_back(update);
    if (onUpdate)
        onUpdate(updates.back());
}

std::size_t RecordingWindow::addedCount() const
{
    std::size_t count = 0;
    for (const ListUpdate& u : updates)
        count += u.added.size();
    return count;
}

void asUserAction(std::function<void()> act)
{
    // The application object as parent frees the timer if it never fires.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        // deleteLater, because the timer is still emitting its signal here and must not be
        // destroyed inside it.
        timer->deleteLater();
        act();
    });
    timer->start();
    // Lets the zero-interval timer expire, so that the next pump finds it due.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int ScriptedSearchDialogs::askUnite(QWidget*)
{
    // Counted before the queue is looked at, so a test can tell a question answered by default
    // from one never asked.
    ++uniteAsked;
    if (unite.empty())
        return qtmfc::IDCANCEL;
    const int answer = unite.front();
    unite.pop_front();
    return answer;
}

std::shared_ptr<CVLJobSearch> ScriptedSearchDialogs::askCriteria(QWidget*)
{
    ++criteriaAsked;
    if (criteria.empty())
        return nullptr;
    auto next = criteria.front();
    criteria.pop_front();
    return next;
}

void AllPacksDocBase::SetUp()
{
    ProxiesTestBase::SetUp();
    prompts = vltest::ScriptedPrompts::install();
}

void AllPacksDocBase::useDatabase(const std::string& host)
{
    Proxies::inst().init("", "ann");
    Proxies::inst().setDBConnection(procstest::appFrom(R"({"m": 0, "db_host": ")" + host + "\"}"), DB_NAME);
    doc = std::make_unique<CAllPacksMFCDoc>();
    auto scripted = std::make_unique<ScriptedSearchDialogs>();
    // The plain pointer is kept before ownership moves to the document; tests use it to fill the
    // queues, and it is valid only while the document holds the dialogs.
    dialogs = scripted.get();
    doc->setSearchDialogs(std::move(scripted));
    doc->setWindow(&window);
}

void AllPacksDocBase::TearDown()
{
    doc.reset();
    // Handles events still queued after the document is gone, while the connections are still up.
    vltest::drainEvents();
    ProxiesTestBase::TearDown();
}

void AllPacksDocTest::SetUp()
{
    AllPacksDocBase::SetUp();
    server_ = std::make_unique<testdb::ScratchDBServer>();
    ASSERT_TRUE(server_->process().listening());
    useDatabase(dbHost());
}

void AllPacksDocTest::TearDown()
{
    // The document goes before the second client; the base's own reset then finds it empty and
    // does nothing.
    doc.reset();
    vltest::drainEvents();
    other_.reset();
    AllPacksDocBase::TearDown();
}

namespace {

// Counts the replies of commands sent back to back.
class Counter : public Ipc::DB::CmdProcessorDBI {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI>) override { ++answered; }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string&) override
    {
        ++failed;
        return true;
    }
    // Atomic, so that replies can be counted on another thread while seed polls the sum.
    std::atomic<std::size_t> answered{0}, failed{0};
};

} // namespace

// Sends every save without waiting for the one before, then waits for the replies together.
// Failures count towards the end of the wait: with 100 mailings and 2 failures it stops at 98 + 2,
// and the check on failed reports them instead of a timeout.
std::vector<std::string> AllPacksDocTest::seed(const Seed& seed, std::size_t count)
{
    vldemo::MailingSpec spec;
    spec.title = seed.title;
    spec.folder = seed.folder;
    spec.status = seed.status;
    spec.time = seed.time;
    auto counter = std::make_shared<Counter>();
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i) {
        // Built anew in each round, so that every stored mailing has its own job and id although
        // the spec is the same.
        const vldemo::BuiltMailing built = vldemo::buildMailing(spec, "u=ann");
        ids.push_back(built.job->id);
        otherClient().sendCmd(
            std::make_shared<Ipc::DB::SavePack>(counter, built.job->fullPackInf(), built.job->serialize()));
    }
    EXPECT_TRUE(vltest::eventually([&] { return counter->answered + counter->failed == count; }));
    EXPECT_EQ(counter->failed, 0u);
    return ids;
}

Ipc::SvcProxy& AllPacksDocTest::otherClient()
{
    // Connected on first use and kept, so later commands of the test share one connection.
    if (!other_)
        other_ = testdb::dbProxy(server_->port(), DB_NAME);
    return *other_;
}

std::string AllPacksDocTest::runOther(std::shared_ptr<Ipc::CmdI> cmd)
{
    // Fetched before cmd is moved away; the command's processor must be a DBExchange, since the
    // cast's result is used unchecked.
    auto exchange = std::dynamic_pointer_cast<testdb::DBExchange>(cmd->processor());
    return exchange->run(otherClient(), std::move(cmd));
}

void AllPacksDocBase::show(int folder, bool newSearch)
{
    // Set before the document is touched, so that it finds the new folder if it asks the window
    // during the reset or the load.
    window.folder = folder;
    doc->reset();
    doc->updateAllViews(nullptr);
    doc->loadFolder(folder, false, newSearch);
}

bool AllPacksDocBase::settled()
{
    return vltest::waitUntil([&] { return !doc->isLoading() && !doc->isSearching(); });
}

std::vector<std::string> AllPacksDocBase::itemIds() const
{
    std::vector<std::string> ids;
    for (const auto& item : doc->items())
        ids.push_back(item->id);
    return ids;
}

} // namespace allpackstest
