#pragma once

#include "preview/app/LoadedPack.h"
#include "preview/qtmfc/Document.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

class CPackOptsPane;
class CVLJob;
class CVLLetter;
class PackDocsViewI;
class PackFrameI;
class PackLettersViewI;
class PackPageViewI;

namespace Ipc {
class SvcProxy;
namespace DB {
class CmdProcessorDBI;
}
} // namespace Ipc

namespace qtmfc {
class ChildFrame;
class View;
} // namespace qtmfc

// The document of a mailing window: one mailing (a CVLJob) loaded from the user's
// database, or moved there from the temporary database on its first open. The first
// change takes the mailing's modification lock in the database; saving and discarding
// release it. GUI thread only.
//
// The path name names the mailing: its id; "_" + id for the temporary database; id +
// ":" + digits (the letter to select) or ":" alone (the find-letter dialog). Once the
// mailing is shown the path name is its bare id, by which the application finds the
// window again.
class CPackMFCDoc : public qtmfc::Document, public LoadedPack {
    Q_OBJECT
public:
    class CmdProcDocRef;
    class OpenPackProc;
    class MoveFromTempDBProc;
    class ResetPackProc;
    class UpdatePackProc;
    class SetInUseProc;
    class GuiAutoSavePresetsForPackProc;

    // View update hints.
    enum Hint : int {
        HINT_JOB = 0,
        HINT_LETTERS = 1,
        HINT_CURRENT_LETTER = 2,
        HINT_COLOURS = 3,
        HINT_DOCS_ROW = 4,
        HINT_PAGES = 5,
        HINT_ATTACHMENTS = 6,
        HINT_FIELDS = 7,
    };

    static constexpr const char* TEMP_DB_NAME = ".temp";
    static constexpr std::int32_t STATUS_NEW = 100;
    static constexpr std::int32_t STATUS_ATTACHMENT = 101;
    static constexpr std::int32_t STATUS_DRAFT = 102;
    static constexpr std::int32_t STATUS_LETTERHEAD = 105;
    static constexpr std::int32_t STATUS_CREATING = 120;
    // A title this long or longer is shown shortened.
    static constexpr int TITLE_SHORTEN_AT = 30;

    // The question "Save <title>" with the buttons "Save changes" and "Discard
    // changes": IDYES, IDNO or IDCANCEL. The default shows the question dialog over
    // parent; tests answer it.
    using SaveQuestion = std::function<int(QWidget* parent, const QString& caption)>;

    CPackMFCDoc();
    ~CPackMFCDoc() override;

    // --- opening and showing
    // A file name is imported (false: the document is dropped); otherwise the mailing
    // is loaded once the window exists (OnOpenPack, queued) and true is returned.
    bool onOpenDocument(const QString& name) override;
    // The last frame closed: live procedures lose the document.
    void onCloseDocument() override;
    void OnOpenPack();
    // Takes the loaded job and shows it (the path name becomes its id).
    void onPackLoaded(std::shared_ptr<CVLJob> job);
    // The wizard's result. With a wizard result pending the views come back and the job
    // is shown; otherwise the job waits for the load. Either way a mailing that is no
    // attachment or letterhead is marked modified.
    void setWizardJob(std::shared_ptr<CVLJob> job);
    bool pendingWizardJob() const noexcept { return pendingWizardJob_; }
    // Set when the user finished the wizard, until setWizardJob hands the job in.
    void setPendingWizardJob(bool pending) noexcept { pendingWizardJob_ = pending; }
    // Disables the letters list, the documents list and the page preview.
    void disableViews();
    // Drops the job and loads the mailing of the path name again.
    void reload();

    // --- modification lock, save, close
    // The first change marks the document modified and takes the lock.
    void onChange();
    void discardChanges() override;
    bool takeOpenRequest(const std::string& name) override;
    // Saves the job with a release of the lock; processor receives the reply.
    void savePack(std::shared_ptr<Ipc::DB::CmdProcessorDBI> processor);
    void saveAutoPreset();
    // Saves when modified; true.
    bool SaveModified();
    // Asks about unsaved changes; false keeps the window open.
    bool CanCloseFrame(qtmfc::ChildFrame& frame);
    // The Save command: the pane's entries, then SaveModified.
    void OnFileSave();
    // The Close command: CanCloseFrame, then the window goes.
    void OnFileClose();
    void setSaveQuestion(SaveQuestion question) { saveQuestion_ = std::move(question); }

    // --- views
    // The job's title, "*" when modified, shortened to 13 + "..." + 13 characters when
    // 30 characters or longer.
    void updateTitle(bool modified);
    static QString displayTitle(const std::string& title, bool modified);
    // Updates every view but the sender; the options pane follows hints 0, 2 and 7.
    void updateViews(qtmfc::View* sender, int hint);
    // Warns when the letter sizes suggest letters grouped wrongly; never blocks.
    void checkLetterSizes();
    PackDocsViewI& getDocsView();
    PackPageViewI& getPageView();
    CVLLetter* getCurrentLetter();

    const std::shared_ptr<CVLJob>& job() const noexcept { return job_; }
    std::optional<std::string> loadedPackId() const override;
    // The frame's side of the window, null without a mailing frame.
    PackFrameI* packFrame() const;
    CPackOptsPane* optsPane() const;
    // The live procedures that still point at this document.
    std::size_t liveProcCount() const;

private:
    friend class CmdProcDocRef;
    struct Registry;

    void detachProcs();
    // The letters list, the documents list and the page preview.
    void setViewsEnabled(bool enabled);
    void showJobInFrame();
    // Selects the letter a ":" + digits suffix names, or opens the find-letter dialog.
    void applyLetterSuffix(const std::string& suffix);
    // Stores the pane's entries and saves when modified; onSaved runs once the save is
    // confirmed.
    void saveModified(std::function<void()> onSaved);
    void sendUseRecord(int state, std::shared_ptr<Ipc::DB::CmdProcessorDBI> processor);
    void openFromTempDB(const std::string& id);
    void openFromUserDB(const std::string& id);
    template <class ViewI>
    ViewI* findView() const;
    qtmfc::ChildFrame* childFrame() const;

    std::shared_ptr<CVLJob> job_;
    bool pendingWizardJob_ = false;
    std::unique_ptr<Ipc::SvcProxy> tempDbProxy_;
    // The letter suffix of the name the document was opened by ("" none, ":" alone, or
    // ":" + digits), applied once the mailing is shown.
    std::string letterSuffix_;
    std::shared_ptr<Registry> registry_;
    SaveQuestion saveQuestion_;
};

// What a procedure of the document carries: a pointer to the document, cleared when
// the document goes, so that replies after the window closed touch nothing. Any
// thread may destroy it; doc() belongs to the GUI thread.
class CPackMFCDoc::CmdProcDocRef {
public:
    explicit CmdProcDocRef(CPackMFCDoc* doc);
    virtual ~CmdProcDocRef();
    CmdProcDocRef(const CmdProcDocRef&) = delete;
    CmdProcDocRef& operator=(const CmdProcDocRef&) = delete;

    // The document, or null when it has gone.
    CPackMFCDoc* doc() const;

private:
    std::shared_ptr<Registry> registry_;
};
