// The all-mailings document's bulk operations in the program: the dialogs they run
// under, the connections they use, the overwrite question as the user gets it, and the
// windows they open and close when their dialog goes.
#include "preview/app/CVLPreviewApp.h"
#include "preview/app/LoadedPack.h"
#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/mailings/bulk/tests/BulkWorld.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/View.h"
#include "preview/shell/ProgressDlgAsync.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/cfg/App.h"
#include "shared/foundation/Json.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <boost/filesystem/operations.hpp>

#include <QLabel>

namespace bulktest {
namespace {

// A mailing window whose mailing is the name it was opened with.
class NamedPackDoc : public qtmfc::Document, public LoadedPack {
public:
    // The window's path is the mailing id it was opened with, so a window can be found or closed
    // by id without loading a mailing from the database.
    std::optional<std::string> loadedPackId() const override { return pathName().toStdString(); }
    void discardChanges() override {}
};

// Keeps the plain templates and replaces just the mailing one, so that opening an id gives a real
// child frame and view around a NamedPackDoc.
CVLPreviewApp::Templates templates()
{
    CVLPreviewApp::Templates t = CVLPreviewApp::plainTemplates();
    t.pack = std::make_unique<qtmfc::DocTemplate>(
        2, [] { return std::make_unique<NamedPackDoc>(); }, [] { return std::make_unique<qtmfc::ChildFrame>(); },
        [](qtmfc::Document& doc) { return std::make_unique<qtmfc::View>(doc); });
    return t;
}

class BulkDoc : public BulkWorld {
protected:
    void SetUp() override
    {
        // The base must start the server first, because the connection set up below needs its
        // port.
        BulkWorld::SetUp();
        prompts_ = vltest::ScriptedPrompts::install();
        Proxies::inst().init("", "ann");
        const std::string app = R"({"m": 0, "db_host": "127.0.0.1:)" + server().port() + "\"}";
        Proxies::inst().setDBConnection(Cfg::App(json::strToObject(app), false), "ann");
    }
    void TearDown() override
    {
        // The retired connections get ten seconds to end here, while the server and the members
        // their work may still use exist; a connection that is still busy after that fails the
        // test.
        Proxies::inst().reset(false);
        EXPECT_TRUE(Proxies::inst().waitRetired(std::chrono::seconds(10)));
    }
    bool windowOpen(const std::string& id)
    {
        return app_.docManager().findOpen(app_.packTemplate(), QString::fromStdString(id)) != nullptr;
    }
    bool noProgressDialog() { return app_.progressDlgs().empty(); }
    std::string idTitled(const std::string& title)
    {
        // The first mailing with the title wins, and an empty string means none has it, so tests
        // look for titles they stored once.
        for (const Ipc::PackInfo& info : all())
            if (info.title == title)
                return info.id;
        return {};
    }

    // Declared before the document, so the application is built first and outlives it.
    CVLPreviewApp app_{templates()};
    CAllPacksMFCDoc doc_;
    vltest::ScriptedPrompts* prompts_ = nullptr;
};

TEST_F(BulkDoc, ExportThenImportAsksAsTheUserSeesItAndClosesTheImportedMailingsWindows)
{
    const std::vector<std::string> ids = {store({"Spring letters"}), store({"Summer letters"})};
    // The selection holds bare pointers; the shared pointers in summaries keep the objects alive,
    // and these stay where they are when that vector grows.
    std::vector<const Ipc::PackInfo*> selection;
    std::vector<std::shared_ptr<Ipc::PackInfo>> summaries;
    for (const std::string& id : ids) {
        summaries.push_back(summary(id));
        selection.push_back(summaries.back().get());
    }
    doc_.exportPacks(selection, QString::fromStdString(files_.path().string()));
    // The export runs while this thread handles events, so the dialog's disappearance is the sign
    // that it has ended and the files can be checked.
    ASSERT_TRUE(vltest::waitUntil([&] { return noProgressDialog(); }));
    std::deque<QString> files;
    for (const std::string& id : ids) {
        const auto file = files_.path() / (id + ".vlm");
        ASSERT_TRUE(boost::filesystem::exists(file.string())) << id;
        files.push_back(QString::fromStdString(file.string()));
    }

    app_.OpenDocumentFile(QString::fromStdString(ids[1]));
    ASSERT_TRUE(windowOpen(ids[1]));
    // Answers are used up in the order of the questions, which follows the order of the files:
    // Cancel goes to ids[0] and OK to ids[1], the mailing whose window is open.
    prompts_->answerNext(qtmfc::IDCANCEL);
    prompts_->answerNext(qtmfc::IDOK);
    doc_.importPacks(files);
    // Both conditions are needed: the dialog being gone shows that the import ended, and two
    // prompts show that the Cancel for the first file did not stop the second.
    ASSERT_TRUE(vltest::waitUntil([&] { return noProgressDialog() && prompts_->shown().size() == 2; }));

    const qtmfc::Prompt& question = prompts_->shown()[0];
    EXPECT_EQ(question.icon, qtmfc::PromptIcon::Warning);
    EXPECT_EQ(question.buttons, qtmfc::PromptButtons::OkCancel);
    EXPECT_TRUE(question.systemModal);
    EXPECT_EQ(question.text.toStdString(), "Mailing " + ids[0] +
                                               "-\"Spring letters\" already exisits. \nThe import will completely "
                                               "overwrite the exisiting mailing!");
    // Only the mailing that was imported loses its window.
    EXPECT_TRUE(vltest::waitUntil([&] { return !windowOpen(ids[1]); }));
}

TEST_F(BulkDoc, AConsolidatedMailingOpensAndACloneIsSavedUnderTheirModalDialogs)
{
    const std::vector<std::string> ids = {store({"North"}), store({"South"})};
    std::vector<std::shared_ptr<Ipc::PackInfo>> summaries = {summary(ids[0]), summary(ids[1])};
    const std::vector<const Ipc::PackInfo*> selection = {summaries[0].get(), summaries[1].get()};

    doc_.consolidatePacks(selection);
    // The consolidation runs under a modal dialog, so the merged mailing is already stored when
    // the call returns. Its title comes from the first mailing of the selection. The window may
    // open later, hence the wait below.
    const std::string merged = idTitled("Merged - North");
    ASSERT_FALSE(merged.empty());
    EXPECT_TRUE(vltest::waitUntil([&] { return windowOpen(merged); }));
    EXPECT_EQ(summary(ids[0])->folder, "deleted");

    const auto mergedSummary = summary(merged);
    doc_.clonePacks({mergedSummary.get()});
    // No wait is needed here either: the copy exists and the dialog is gone once clonePacks
    // returns.
    EXPECT_FALSE(idTitled("Copy - Merged - North").empty());
    EXPECT_TRUE(noProgressDialog());
}

TEST_F(BulkDoc, AnExportWhoseDialogIsDestroyedMidWayStopsAndLeavesNoPartFile)
{
    // The 120 pages keep the first export running long enough for the dialog to be destroyed in
    // the middle of it.
    const std::vector<std::string> ids = {store({"Long letters", "draft", 102, 120}), store({"Short letters"})};
    std::vector<std::shared_ptr<Ipc::PackInfo>> summaries = {summary(ids[0]), summary(ids[1])};
    doc_.exportPacks({summaries[0].get(), summaries[1].get()}, QString::fromStdString(files_.path().string()));
    ASSERT_EQ(app_.progressDlgs().size(), 1u);
    QDialog* dialog = *app_.progressDlgs().begin();
    auto* text = dialog->findChild<QLabel*>(QString::number(ProgressDlgAsync::TEXT_ID));
    // The label's text shows that the export has really begun; destroying the dialog earlier would
    // test an export that never started.
    ASSERT_TRUE(vltest::waitUntil([&] { return text->text().startsWith(QStringLiteral("Exporting")); }));
    // As at the program's end: the dialog goes while the connection's thread still
    // reports pages.
    app_.deleteProgressDlgs();
    // Reads the folder anew at each call, so it can be used for polling.
    const auto partFiles = [&] {
        std::size_t parts = 0;
        for (boost::filesystem::directory_iterator it(files_.path().string()), end; it != end; ++it)
            parts += it->path().extension() == ".part" ? 1 : 0;
        return parts;
    };
    EXPECT_TRUE(vltest::waitUntil([&] { return partFiles() == 0; }));
    // A first count of zero could fall between two pages. A round trip on the page connection lets
    // its earlier work finish, and the second count then shows that no late reply made a new part
    // file.
    flush(Proxies::inst().dbPrxyPgDta());
    EXPECT_EQ(partFiles(), 0u);
}

} // namespace
} // namespace bulktest
