// The all-mailings window of the program after its real start-up: VLService in its
// console test mode names the database server in the App part, and the window lists
// what vldemo seeded there.
#include "preview/app/CVLPreviewApp.h"
#include "preview/app/tests/StartUpTestSupport.h"
#include "preview/mailings/AllPacksTemplate.h"
#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/tests/AllPacksTestSupport.h"
#include "preview/qtmfc/DocTemplate.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/Json.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/capture/ServiceProcess.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/gui/GuiWait.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

const char* const NODE = "u=ann/o=sales/a=acme";

// Takes the plain set and replaces only the all-mailings entry, so start-up works with the real
// document class that the test casts to below.
CVLPreviewApp::Templates withAllPacks()
{
    CVLPreviewApp::Templates templates = CVLPreviewApp::plainTemplates();
    templates.allPacks = allPacksTemplate();
    return templates;
}

class AllPacksAfterStartUp : public pvtest::StartUpTest {
protected:
    AllPacksAfterStartUp() : StartUpTest(withAllPacks()) {}
};

// Runs the chain from service to list: a scratch database, a service whose App part names it, a
// seeding child process, then start-up. The program is told only the service's address and the
// node, so the listed mailings can come only from the database the service named.
TEST_F(AllPacksAfterStartUp, TheWindowListsTheDraftsOfTheDatabaseTheServiceNames)
{
    testdb::ScratchDBServer db;
    ASSERT_TRUE(db.process().listening());
    const capturetest::ServiceProcess svc(
        {VL_SERVICE_PROGRAM, VL_VLDEMO_PROGRAM}, db.port(),
        R"({"svc_registered": true, "nodes": {")" + std::string(NODE) + R"(": {"app": {"m": 0, "db_host": "127.0.0.1:)" +
            db.port() + R"(", "db_name": "annsdb"}}}})");

    testfs::TempDir temp;
    const auto file = temp.path() / "mailings.json";
    // The first two folder words both belong to the drafts list; "upload" belongs to In Progress,
    // so the third mailing must stay out of the result.
    std::ofstream(file) << R"([{"title": "Invoices", "folder": "draft", "status": 102, "time": 1700000300},
                               {"title": "Reminders", "folder": "new", "status": 100, "time": 1700000200},
                               {"title": "Outgoing", "folder": "upload", "status": -3, "time": 1700000100}])";
    testchild::ChildRun seed({VL_VLDEMO_PROGRAM, "seed-mailing", "--db", "127.0.0.1:" + db.port(), "--name", "annsdb",
                              "--owner", NODE, "--mailings", file.string()},
                             {}, temp.path());
    // Waiting for the child's exit makes sure the seeding is over before the program starts and
    // loads the folder.
    ASSERT_EQ(seed.wait(), 0) << seed.err();
    std::istringstream lines(seed.out());
    std::vector<std::string> ids;
    // The seeder prints one JSON object per line; the ids are matched by position with the
    // mailings in the file, so ids[0] is "Invoices".
    for (std::string line; std::getline(lines, line);)
        ids.push_back(json::strToObject(line)["id"].asString());
    ASSERT_EQ(ids.size(), 3u);

    useService("127.0.0.1:" + std::to_string(svc.port()), NODE);
    ASSERT_TRUE(runInitCfg()) << svc.output();
    EXPECT_EQ(Proxies::inst().dbName(), "annsdb");

    // Start-up may already have opened the window's document. One is opened here only if there is
    // none, and exactly one must exist either way.
    std::vector<qtmfc::Document*> open = app.docManager().documents(app.allPacksTemplate());
    if (open.empty()) {
        app.docManager().openDocument(app.allPacksTemplate(), QString());
        open = app.docManager().documents(app.allPacksTemplate());
    }
    ASSERT_EQ(open.size(), 1u);
    auto* doc = dynamic_cast<CAllPacksMFCDoc*>(open.front());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->title(), QStringLiteral("All Mailings"));

    allpackstest::RecordingWindow window;
    window.folder = FOLDER_DRAFTS;
    doc->setWindow(&window);
    // The document may already have loaded something during start-up, so it is emptied before the
    // recording window sees a fresh load of the drafts.
    doc->reset();
    doc->loadFolder(FOLDER_DRAFTS, false, false);
    ASSERT_TRUE(vltest::waitUntil([&] { return !doc->isLoading(); }));
    ASSERT_EQ(doc->items().size(), 2u);
    // The draft with time 1700000300 is expected ahead of the new mailing with 1700000200,
    // although "new" comes first in the folder's loading order.
    EXPECT_EQ(doc->items()[0]->id, ids[0]);
    EXPECT_EQ(doc->items()[0]->title, "Invoices");
    EXPECT_EQ(doc->items()[1]->id, ids[1]);
    EXPECT_TRUE(doc->isMonitoring());
    // The window is a local of this test while the document belongs to the application, so it is
    // detached before the window goes out of scope; the reset after it then has no window to
    // report to.
    doc->setWindow(nullptr);
    doc->reset();
}

} // namespace
