// The bulk operations started from the all-mailings window end by showing the folder of
// their result in that window's folder list: a clone its drafts, an import the folder
// of the imported mailing.
#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/mailings/AllPacksTemplate.h"
#include "preview/mailings/CAllPacksFrame.h"
#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/bulk/tests/BulkWorld.h"
#include "preview/mailings/list/CAllPacksView.h"
#include "preview/mailings/list/PackListCommands.h"
#include "preview/mailings/list/PackListModel.h"
#include "preview/qtmfc/DialogResult.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/cfg/App.h"
#include "shared/foundation/Json.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <boost/filesystem/operations.hpp>

namespace bulktest {
namespace {

// Runs a whole preview application against the test database server and checks which folder the
// all-mailings window ends on after a bulk operation. Setup connects the shared Proxies instance
// to the server before the main frame is shown, and teardown closes the documents before that
// connection is reset. A test opens the window through show(), which also keeps its document in
// doc_ for the export and import that follow.
CVLPreviewApp::Templates templates()
{
    CVLPreviewApp::Templates t = CVLPreviewApp::plainTemplates();
    t.allPacks = allPacksTemplate();
    return t;
}

class FinishActions : public BulkWorld {
protected:
    void SetUp() override
    {
        BulkWorld::SetUp();
        prompts_ = vltest::ScriptedPrompts::install();
        Proxies::inst().init("", "ann");
        // The raw string stops inside the db_host value, so the port, the closing quote and the
        // brace are appended; port 5000 makes the text end in :5000"}.
        const std::string app = R"({"m": 0, "db_host": "127.0.0.1:)" + server().port() + "\"}";
        Proxies::inst().setDBConnection(Cfg::App(json::strToObject(app), false), "ann");
        app_.mainFrame().resize(1000, 700);
        app_.mainFrame().show();
    }
    void TearDown() override
    {
        // Documents close and pending events run before the proxies they work through are reset.
        app_.mainFrame().closeAllDocuments();
        vltest::drainEvents();
        Proxies::inst().reset(false);
        EXPECT_TRUE(Proxies::inst().waitRetired(std::chrono::seconds(10)));
    }
    // The all-mailings window shown on the folder, once its load ended.
    CAllPacksFrame* show(int folder)
    {
        app_.mainFrame().showAllPacks(folder);
        const auto docs = app_.docManager().documents(app_.allPacksTemplate());
        doc_ = docs.empty() ? nullptr : qobject_cast<CAllPacksMFCDoc*>(docs.front());
        // Stays null when no document opened or its frame is of another class, so callers check
        // the result.
        auto* frame = doc_ ? dynamic_cast<CAllPacksFrame*>(app_.docManager().frameOf(*doc_)) : nullptr;
        EXPECT_NE(frame, nullptr);
        EXPECT_TRUE(vltest::waitUntil([&] { return !doc_->isLoading(); }));
        return frame;
    }

    CVLPreviewApp app_{templates()};
    CAllPacksMFCDoc* doc_ = nullptr;
    vltest::ScriptedPrompts* prompts_ = nullptr;
};

TEST_F(FinishActions, ACloneShowsTheDraftsAndAnImportTheFolderOfTheMailing)
{
    const std::string done = store({"Done letters", "final", 7});
    CAllPacksFrame* frame = show(FOLDER_COMPLETED);
    ASSERT_NE(frame, nullptr);
    CAllPacksView* list = frame->list();
    // The selection below takes the rows present at that moment, so the mailing must be listed
    // first.
    ASSERT_TRUE(vltest::waitUntil([&] { return list->model().rowCount() == 1; }));
    list->selectAllSummaries();

    prompts_->answerNext(qtmfc::IDOK);
    list->commands().run(366);
    EXPECT_TRUE(vltest::waitUntil([&] { return frame->getCurrFolder() == FOLDER_DRAFTS; }));
    // The completed list also had one row, so this count proves something only after the folder
    // has changed.
    EXPECT_TRUE(vltest::waitUntil([&] { return !doc_->isLoading() && list->model().rowCount() == 1; }));

    // The completed mailing exported, then imported from the drafts' window.
    doc_->exportPacks({summary(done).get()}, QString::fromStdString(files_.path().string()));
    const auto file = files_.path() / (done + ".vlm");
    // The file can exist while the export is still running, so its progress dialog must be gone
    // too.
    ASSERT_TRUE(vltest::waitUntil([&] { return boost::filesystem::exists(file.string()) && app_.progressDlgs().empty(); }));
    prompts_->answerNext(qtmfc::IDOK); // overwrite
    // The mailing was stored in "final", so its import has to move the window from the drafts to
    // the completed folder.
    doc_->importPacks({QString::fromStdString(file.string())});
    EXPECT_TRUE(vltest::waitUntil([&] { return frame->getCurrFolder() == FOLDER_COMPLETED; }));
}

} // namespace
} // namespace bulktest
