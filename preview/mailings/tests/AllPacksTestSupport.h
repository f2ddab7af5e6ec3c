#pragma once
// The all-mailings document under test: a window that records what the document tells
// its list, scripted boxes and search dialogs, and the user's database on the real
// database server program, filled through the seeding library.

#include "preview/mailings/AllPacksSearchDialogs.h"
#include "preview/mailings/AllPacksWindowI.h"
#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/qtmfc/AppBase.h"

#include "outside/libVLDB/PackInfo.h"
#include "outside/libVLMeta/procs/tests/ProcsTestSupport.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CVLJobSearch;

namespace allpackstest {

// One addItems call, by mailing id (a removed summary is named by the id it had when
// it was added).
struct ListUpdate {
    std::set<std::string> added, updated, removed;
    bool reset = false;
};

// The frame and list view of the document: the folder shown, the rows per page, and
// every update in order. It keeps the summaries it was given as the list view would,
// and fails the test when the document names one it never added.
class RecordingWindow : public AllPacksWindowI {
public:
    int folder = -1;
    int rows = 20;
    std::vector<ListUpdate> updates;
    // Runs inside each addItems, after it was recorded.
    std::function<void(const ListUpdate&)> onUpdate;

    int getCurrFolder() const override { return folder; }
    int rowsPerPage() const override { return rows; }
    void addItems(const PackInfoSet& added, const PackInfoSet& updated, const PackInfoSet& removed,
                  bool reset) override;
    QWidget* frameWidget() const override { return nullptr; }

    // Ids added over all updates (a mailing added twice counts twice).
    std::size_t addedCount() const;

private:
    std::map<const Ipc::PackInfo*, std::string> shown_;
};

// Answers the questions of a new search from queues: the unite question (IDCANCEL when
// empty) and the criteria (null, as for Cancel, when empty).
class ScriptedSearchDialogs : public AllPacksSearchDialogs {
public:
    std::deque<int> unite;
    std::deque<std::shared_ptr<CVLJobSearch>> criteria;
    int uniteAsked = 0;
    int criteriaAsked = 0;

    int askUnite(QWidget*) override;
    std::shared_ptr<CVLJobSearch> askCriteria(QWidget*) override;
};

// Runs act on the GUI thread as a user's action would: from the window system's side of
// the event loop (a due timer), which a reply handler's pump serves at any depth, unlike
// events posted before that pump began. Due when this returns.
void asUserAction(std::function<void()> act);

struct Seed {
    std::string folder;
    long status;
    std::int64_t time;
    std::string title = "Letters";
};

// The document with its window and scripted boxes and dialogs, on a database that the
// test names.
class AllPacksDocBase : public procstest::ProxiesTestBase {
protected:
    static constexpr const char* DB_NAME = "ann";

    void SetUp() override;
    void TearDown() override;

    // Points the connections at the database server at host:port and makes the
    // document.
    void useDatabase(const std::string& host);
    // The frame's order: reset, the views told, then the folder loaded.
    void show(int folder, bool newSearch = false);
    // Waits until the document neither loads nor searches.
    bool settled();
    std::vector<std::string> itemIds() const;

    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = nullptr;
    RecordingWindow window;
    ScriptedSearchDialogs* dialogs = nullptr;
    // Destroyed before the connections go.
    std::unique_ptr<CAllPacksMFCDoc> doc;
};

// The same on the database server program.
class AllPacksDocTest : public AllPacksDocBase {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores `count` mailings without pages, sent back to back; their ids in order.
    std::vector<std::string> seed(const Seed& seed, std::size_t count = 1);
    // A plain client of the database (the "other program").
    Ipc::SvcProxy& otherClient();
    // Runs the command, made with a testdb::DBExchange as its processor, on the other
    // client; "" when it was answered.
    std::string runOther(std::shared_ptr<Ipc::CmdI> cmd);
    std::string dbHost() const { return "127.0.0.1:" + server_->port(); }

    std::unique_ptr<testdb::ScratchDBServer> server_;

private:
    std::unique_ptr<Ipc::SvcProxy> other_;
};

} // namespace allpackstest
