/*
 * Turns the start page's choice into running work on the sheet's mailing. onFinish dispatches on
 * choice_: letters get an ExtrProc started on the connection's thread, while attachment and
 * letterhead share saveAs and differ in their kind and status. Either way the mailing's status is
 * set first, then the progress dialog is created, then the process that reports to it. Standard
 * exceptions thrown on the way are caught in onFinish and shown to the user.
 */
#include "preview/wizard/core/CVLWizard.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "preview/wizard/core/SaveAttLtrhProc.h"
#include "preview/wizard/core/WizardHandBack.h"
#include "shared/ipc/IpcLog.h"

#include <QCoreApplication>

#include <exception>

namespace {

constexpr std::int32_t STATUS_DRAFT = 102;
constexpr std::int32_t STATUS_ATTACHMENT = 101;
constexpr std::int32_t STATUS_LETTERHEAD = 105;
// Full colour, for the whole mailing.
constexpr int COLOUR_FULL = 1;

QWidget* mainWindow()
{
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    return app ? app->mainWindow() : nullptr;
}

std::string quoted(const CVLJob& job) { return job.id + " \"" + job.title + "\""; }

} // namespace

CVLWizard::CVLWizard(QWidget* parent, std::shared_ptr<CVLJob> job)
    : CWizSheetBase(QString::fromLatin1(TITLE), parent, std::move(job)), parent_(parent), handBack_(handBackWizardJob)
{
}

CVLWizard::~CVLWizard() = default;

// The index counts only when preset rules are in use: letters with rules and index 0 give false,
// with index 2 true, and without rules any index gives true.
bool CVLWizard::startLeadsToAddressPage(int choice, bool usePresetRules, int presetIndex)
{
    return choice == CHOICE_LETTERS && (!usePresetRules || presetIndex != 0);
}

int CVLWizard::endButton() const { return PSBTN_FINISH; }

bool CVLWizard::onFinish()
{
    try {
        switch (choice_) {
        case CHOICE_LETTERS: OnLettersExtract(); break;
        case CHOICE_ATTACHMENT: OnAttchSave(); break;
        case CHOICE_LETTERHEAD: OnLetterheadSave(); break;
        default: break;
        }
    } catch (const std::exception& e) {
        // The work could not start (no database connection yet): the user hears why.
        Ipc::detail::logLine(LogPriority::Error, "Wizard failed to start its work. ", e.what());
        if (qtmfc::AppBase* app = qtmfc::AppBase::inst()) {
            qtmfc::Prompt box;
            box.caption = QCoreApplication::applicationName();
            box.text = QStringLiteral("Processing failed.\n\n") + QString::fromUtf8(e.what());
            box.icon = qtmfc::PromptIcon::Error;
            app->prompts().show(box, this);
        }
    }
    // Also the answer after a caught exception, and for a choice that matches no case and so
    // started nothing.
    return true;
}

void CVLWizard::OnLettersExtract()
{
    CVLJob& mailing = *job();
    Ipc::detail::logLine(LogPriority::Info, "Wizard starting extraction for ", quoted(mailing));
    mailing.setStatusFolderCfgId(STATUS_DRAFT, "draft", true);
    // The parent is the main window and not this sheet, because the dialog must live on after the
    // sheet has closed.
    ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Letters extraction"), mainWindow(), QString());
    auto extraction = std::make_shared<ExtrProc>(dialog, job(), handBack_);
    // Shown before the run starts, so that a failure the run meets at once is shown too
    // (one found before, such as no letter pages, closes the dialog as it is shown).
    dialog->showModeless(false);
    ExtrProc::startOnIoThread(extraction);
}

void CVLWizard::OnAttchSave() { saveAs(SaveAttLtrhProc::ATTACHMENT); }

void CVLWizard::OnLetterheadSave() { saveAs(SaveAttLtrhProc::LETTERHEAD); }

void CVLWizard::saveAs(int kind)
{
    CVLJob& mailing = *job();
    const bool attachment = kind == SaveAttLtrhProc::ATTACHMENT;
    Ipc::detail::logLine(LogPriority::Info, attachment ? "Wizard saving as attachment " : "Wizard saving as letterhead ",
                         quoted(mailing));
    if (attachment)
        mailing.setStatusFolderCfgId(STATUS_ATTACHMENT, "attach", true);
    else
        mailing.setStatusFolderCfgId(STATUS_LETTERHEAD, "letterhead", true);
    mailing.SetColourMode(COLOUR_FULL, true);
    ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Mailing validation"), mainWindow(), QString());
    auto save = std::make_shared<SaveAttLtrhProc>(kind, job(), dialog, handBack_);
    // The work starts when the dialog is shown, so the callback has to be set before showModeless.
    // Its captured pointer also keeps the process alive after this function returns.
    dialog->onShow = [save] { save->start(); };
    dialog->showModeless(false);
}
