// The wizard's letters extraction: its progress texts (a table), its name cut, and runs
// against the database server program with the progress dialog offscreen: success, a
// mailing without letter pages, cancels while pages are requested and while they are
// rendered, pages that are missing or cannot be decoded, and a server killed mid-run;
// every run hands the mailing back exactly once, when its dialog goes.
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/qtmfc/View.h"
#include "preview/mailings/CPackMFCDoc.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "preview/wizard/core/CVLWizard.h"
#include "preview/wizard/core/ExtrProc.h"
#include "preview/wizard/core/WizardHandBack.h"
#include "preview/wizard/core/tests/WizardWorld.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The progress side alone, with its counters set by the test.
class Counters : public ExtrProcBase {
public:
    Counters(const std::string& id, std::size_t total) : ExtrProcBase(nullptr, id) { setTotalPages(total); }
    void set(std::size_t requested, std::size_t rendered)
    {
        while (requestedPages() < requested)
            countRequested();
        while (renderedPages() < rendered)
            countRendered();
    }

protected:
    void onCancel() override {}
};

TEST(ExtrProgress, ThreePagesReportTheirUnitsAndPercent)
{
    struct Case {
        std::size_t requested, rendered;
        const char* text;
    };
    Counters run("M-17", 3);
    for (const Case& c : {Case{1, 0, "Processing M-17\nOverall 0% complete (0/3)"},
                          Case{3, 0, "Processing M-17\nOverall 33% complete (1/3)"},
                          Case{3, 2, "Processing M-17\nOverall 66% complete (2/3)"},
                          Case{3, 3, "Processing M-17\nOverall 100% complete (3/3)"}}) {
        run.set(c.requested, c.rendered);
        EXPECT_EQ(run.progressText(), c.text);
    }
    // No dialog: nothing to report to, and the run is told to stop.
    EXPECT_FALSE(run.reportProgress());
}

// Cut to 68 bytes, never inside a character, so that the dialog's text stays valid UTF-8.
TEST(ExtrProgress, TheNameIsCutTo68BytesAtACharacterBoundary)
{
    struct Case {
        std::string id;
        std::size_t kept;
    };
    const std::string a66(66, 'a'), a67(67, 'a'), a65(65, 'a');
    for (const Case& c : {Case{std::string(100, 'x'), 68}, Case{a66 + "\xC3\xA9" + std::string(32, 'b'), 68},
                          Case{a67 + "\xC3\xA9" + std::string(31, 'b'), 67},
                          Case{a66 + "\xE2\x82\xAC" + std::string(31, 'b'), 66},
                          Case{a65 + "\xF0\x9F\x93\xAE" + std::string(31, 'b'), 65}, Case{"short", 5}}) {
        const Counters run(c.id, 1);
        EXPECT_EQ(run.name(), c.id.substr(0, c.kept));
        EXPECT_EQ(run.progressText().rfind("Processing " + c.id.substr(0, c.kept) + "\n", 0), 0u);
    }
}

// An extraction whose render hook can act first: cancel as the user would, or kill the
// server.
class HookedExtraction : public ExtrProc {
public:
    using ExtrProc::ExtrProc;
    int actAtRender = 0;
    std::function<void()> act;

protected:
    bool renderPage(const PageRef& page) override
    {
        if (++renders_ == actAtRender && act)
            act();
        return ExtrProc::renderPage(page);
    }

private:
    std::atomic<int> renders_{0};
};

class Extraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts_ = vltest::ScriptedPrompts::install();
        world_.connectProxies();
    }

    // A mailing of `pages` letter pages stored in the database.
    wiztest::Mailing stored(std::size_t pages)
    {
        wiztest::Mailing mailing = wiztest::lettersMailing(pages);
        world_.store(mailing);
        return mailing;
    }
    ExtrProc::HandBack counting()
    {
        return [this](const std::shared_ptr<CVLJob>& job) { handedBack_.push_back(job); };
    }
    ProgressDlgAsync* dialog() { return ProgressDlgAsync::create(QStringLiteral("Letters extraction"), nullptr, QString()); }
    std::shared_ptr<HookedExtraction> extraction(ProgressDlgAsync* dlg, const wiztest::Mailing& mailing)
    {
        return std::make_shared<HookedExtraction>(Proxies::inst().dbPrxyPgDta(), dlg, mailing.job, counting());
    }
    static QString text(ProgressDlgAsync* dlg)
    {
        return dlg->findChild<QLabel*>(QString::number(ProgressDlgAsync::TEXT_ID))->text();
    }
    static QPushButton* button(ProgressDlgAsync* dlg)
    {
        return dlg->findChild<QPushButton*>(QString::number(ProgressDlgAsync::BUTTON_ID));
    }
    bool handedBackOnce(const wiztest::Mailing& mailing)
    {
        return vltest::waitUntil([&] { return !handedBack_.empty(); }) && handedBack_.size() == 1 &&
               handedBack_.front() == mailing.job;
    }
    // Waits for the failure text, closes the dialog as the user would, and checks what it
    // showed.
    void expectFailureShown(ProgressDlgAsync* dlg, const std::string& reason)
    {
        ASSERT_TRUE(vltest::waitUntil([&] { return button(dlg)->text() == QStringLiteral("Show Results"); }))
            << text(dlg).toStdString();
        EXPECT_TRUE(text(dlg).startsWith(QStringLiteral("Processing failed. "))) << text(dlg).toStdString();
        EXPECT_TRUE(text(dlg).contains(QString::fromStdString(reason))) << text(dlg).toStdString();
        EXPECT_TRUE(handedBack_.empty());
        QTest::mouseClick(button(dlg), Qt::LeftButton);
    }

    qtmfc::AppBase app_;
    vltest::ScriptedPrompts* prompts_ = nullptr;
    wiztest::DBWorld world_;
    std::vector<std::shared_ptr<CVLJob>> handedBack_;
};

TEST_F(Extraction, ThreePagesAreCutIntoLettersAndTheDialogClosesByItself)
{
    const wiztest::Mailing mailing = stored(3);
    ProgressDlgAsync* dlg = dialog();
    dlg->showModeless(false);
    ExtrProc::startOnIoThread(extraction(dlg, mailing));
    ASSERT_TRUE(handedBackOnce(mailing)) << world_.log();
    EXPECT_TRUE(dlg->windowDestroyed());
    EXPECT_EQ(text(dlg), QString::fromStdString("Processing " + mailing.job->id + "\nOverall 100% complete (3/3)"));
    ASSERT_EQ(mailing.job->getLetterCount(), 3u);
    // Each letter is read from its own page: its whole address, word gaps included.
    for (std::size_t l = 0; l < 3; ++l) {
        std::string expected;
        for (const std::string& line : wiztest::address(l))
            expected += (expected.empty() ? "" : "\n") + line;
        EXPECT_EQ(mailing.job->letter(l)->fields.begin()->second.strVal(), expected);
    }
    EXPECT_FALSE(mailing.job->doc(0)->sect(0)->pages.front()->loaded());
}

// The wizard's own finish for letters: the failure comes before the dialog has a window,
// so the dialog closes as soon as it is shown; attachment pages do not count.
TEST_F(Extraction, ALettersRunWithoutLetterPagesClosesAtOnceAndHandsTheMailingBack)
{
    auto job = std::make_shared<CVLJob>("Empty letters");
    job->addLettersDoc(std::make_shared<CVLDocument>("letters.pdf"));
    auto attachment = std::make_shared<CVLDocument>("terms.pdf");
    attachment->SetDocGUID("ATTDOC");
    attachment->markAsAttachment(0);
    attachment->getSection(0)->addPage(CVLPage::create("DDT320001.TDD"), false);
    job->addAttach(attachment);
    wiztest::Mailing mailing{job, {}};

    CVLWizard wizard(nullptr, job);
    wizard.setHandBack(counting());
    wizard.setChoice(CVLWizard::CHOICE_LETTERS);
    EXPECT_TRUE(wizard.onFinish());
    ASSERT_TRUE(handedBackOnce(mailing));
    EXPECT_EQ(job->status, 102);
    EXPECT_EQ(job->folder, "draft");
    EXPECT_TRUE(app_.progressDlgs().empty());
    vltest::drainEvents();
    EXPECT_EQ(handedBack_.size(), 1u);
}

// The user's cancel, while the pages are requested (before the first report) and while
// they are rendered: the dialog closes at once and the mailing goes back as it is.
TEST_F(Extraction, CancelClosesTheDialogAtOnceInEachPhaseAndHandsBackOnce)
{
    for (int phase : {0, 2}) {
        SCOPED_TRACE(phase ? "while rendering" : "while requesting");
        handedBack_.clear();
        const wiztest::Mailing mailing = stored(phase ? 100 : 3);
        ProgressDlgAsync* dlg = dialog();
        auto run = extraction(dlg, mailing);
        dlg->showModeless(false);
        if (phase == 0) {
            QTest::mouseClick(button(dlg), Qt::LeftButton);
        } else {
            run->actAtRender = phase;
            run->act = [handle = dlg->handle()] { handle->markCancelled(); };
        }
        ExtrProc::startOnIoThread(run);
        ASSERT_TRUE(handedBackOnce(mailing)) << world_.log();
        EXPECT_TRUE(dlg->windowDestroyed());
        EXPECT_LT(run->renderedPages(), mailing.pages.size());
        EXPECT_TRUE(mailing.job->hasDefaultLetters());
        EXPECT_EQ(run->failureText(), "User cancellation");
    }
}

TEST_F(Extraction, APageThatCannotBeReadIsShownAsTheFailureAndHandedBackOnClose)
{
    struct Case {
        const char* what;
        bool store;
        std::string bytes;
        const char* reason;
    };
    for (const Case& c : {Case{"missing", false, {}, "is missing"},
                          Case{"not decodable", true, "TEZ this is not deflate data", "cannot be decompressed"}}) {
        SCOPED_TRACE(c.what);
        handedBack_.clear();
        wiztest::Mailing mailing = wiztest::lettersMailing(3);
        if (c.store) {
            mailing.pages[1] = SharedMemBuffer::copyOf(c.bytes.data(), c.bytes.size());
            world_.store(mailing);
        } else {
            world_.store(mailing, 1);
        }
        ProgressDlgAsync* dlg = dialog();
        dlg->showModeless(false);
        ExtrProc::startOnIoThread(extraction(dlg, mailing));
        expectFailureShown(dlg, c.reason);
        EXPECT_TRUE(handedBackOnce(mailing));
    }
}

TEST_F(Extraction, TheServerKilledDuringTheRunFailsItVisibly)
{
    const wiztest::Mailing mailing = stored(100);
    ProgressDlgAsync* dlg = dialog();
    auto run = extraction(dlg, mailing);
    run->actAtRender = 1;
    run->act = [this] { world_.kill(); };
    dlg->showModeless(false);
    ExtrProc::startOnIoThread(run);
    expectFailureShown(dlg, "");
    EXPECT_TRUE(handedBackOnce(mailing));
    EXPECT_LT(run->renderedPages(), 100u);
}

// The hand-back proper: the mailing window of the id opens and takes the prepared
// mailing with its pages let go.
TEST(HandBack, TheMailingWindowTakesThePreparedMailingWithItsPagesLetGo)
{
    CVLPreviewApp::Templates templates = CVLPreviewApp::plainTemplates();
    templates.pack = std::make_unique<qtmfc::DocTemplate>(
        2, [] { return std::make_unique<CPackMFCDoc>(); }, [] { return std::make_unique<qtmfc::ChildFrame>(); },
        [](qtmfc::Document& doc) { return std::make_unique<qtmfc::View>(doc); });
    CVLPreviewApp app(std::move(templates));
    const wiztest::Mailing mailing = wiztest::lettersMailing(2);
    wiztest::loadPages(mailing);

    handBackWizardJob(mailing.job);
    auto* doc = dynamic_cast<CPackMFCDoc*>(app.OpenDocumentFile(QString::fromStdString(mailing.job->id)));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->job(), mailing.job);
    EXPECT_EQ(app.docManager().documents(app.packTemplate()).size(), 1u);
    for (const auto& page : mailing.job->doc(0)->sect(0)->pages)
        EXPECT_FALSE(page->loaded());
}

} // namespace
