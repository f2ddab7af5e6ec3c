/*
 * Holds the job of one mailing and takes it from opening through changes to saving and closing.
 * Opening only queues OnOpenPack, which asks a database for the mailing unless the wizard has
 * already supplied a job; onPackLoaded then takes the job over and brings frame, views and options
 * pane up to date. The first change marks the document modified and records its use in the
 * database, and saving or discarding ends that use. Replies may come after the window has closed,
 * so procedures reach the document through a shared registry whose pointer is cleared on closing.
 */
#include "preview/mailings/CPackMFCDoc.h"

#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/app/CfgApp.h"
#include "preview/mailings/CPackOptsPane.h"
#include "preview/mailings/LetterSizeCheck.h"
#include "preview/mailings/PackDocProcs.h"
#include "preview/mailings/PackFrameI.h"
#include "preview/mailings/PackPathName.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/TabGroups.h"
#include "preview/qtmfc/View.h"
#include "preview/shell/CVLYesNoCancelDlg.h"
#include "preview/shell/StringConv.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/Log.h"
#include "shared/ipc/IpcLog.h"
#include "shared/foundation/Platform.h"
#include "shared/ipc/SvcProxy.h"

#include <QMetaObject>
#include <QPointer>

#include <stdexcept>

namespace {

using Ipc::detail::logLine;

// Host, user and process id together tell which running program holds the mailing.
Ipc::UseInfo ownUseRecord(Ipc::UseInfo::State state)
{
    Platform& platform = Platform::inst();
    return Ipc::UseInfo(state, platform.fullHostName(), platform.osUser(), platform.pid());
}

const char* const LETTER_SIZE_WARNING =
    "Warning\n\nVellomar Lettrove has detected inconsistent letter sizes.\nIt is possible that multiple letters may be "
    "grouped together.\n\nPlease review the letters and correct if necessary before\nsubmitting to ostrel.\n\nUsers "
    "are responsible for checking the accuracy of\nMailings before submitting to ostrel.";

// The default for saveQuestion_. It blocks until answered; CanCloseFrame stays open on IDCANCEL,
// discards on IDNO and saves on any other result.
int askSaveQuestion(QWidget* parent, const QString& caption)
{
    CVLYesNoCancelDlg question(parent, caption, QStringLiteral("Save changes"), QStringLiteral("Discard changes"));
    return question.doModal();
}

} // namespace

// What the document and its procedures share: the document pointer, cleared when the
// document goes, and the set of references that still point at it. Procedures may be
// destroyed on a connection's thread, hence the mutex.
struct CPackMFCDoc::Registry {
    mutable std::mutex mutex;
    CPackMFCDoc* doc = nullptr;
    std::unordered_set<const CmdProcDocRef*> live;
};

// The reference shares ownership of the registry, so the mutex outlives the document for as long
// as a procedure needs it. A null document gives a reference that stays empty.
CPackMFCDoc::CmdProcDocRef::CmdProcDocRef(CPackMFCDoc* doc) : registry_(doc ? doc->registry_ : nullptr)
{
    if (!registry_)
        return;
    std::lock_guard<std::mutex> lock(registry_->mutex);
    registry_->live.insert(this);
}

CPackMFCDoc::CmdProcDocRef::~CmdProcDocRef()
{
    if (!registry_)
        return;
    std::lock_guard<std::mutex> lock(registry_->mutex);
    // After detachProcs the set is already empty, and erasing an entry that is not there does
    // nothing.
    registry_->live.erase(this);
}

// Gives null once the document has closed, so callers must test the result each time.
CPackMFCDoc* CPackMFCDoc::CmdProcDocRef::doc() const
{
    if (!registry_)
        return nullptr;
    std::lock_guard<std::mutex> lock(registry_->mutex);
    return registry_->doc;
}

CPackMFCDoc::CPackMFCDoc() : registry_(std::make_shared<Registry>()), saveQuestion_(askSaveQuestion)
{
    registry_->doc = this;
    addCommandHandler(PackCmdIds::SAVE, [this] { OnFileSave(); });
    addUpdateHandler(PackCmdIds::SAVE, [this](qtmfc::CommandUI& ui) { ui.enabled = isModified(); });
    addCommandHandler(PackCmdIds::CLOSE, [this] { OnFileClose(); });
}

CPackMFCDoc::~CPackMFCDoc()
{
    // Needed here as well, for a document destroyed without onCloseDocument; a second call does no
    // harm.
    detachProcs();
    if (tempDbProxy_)
        tempDbProxy_->disconnect(false);
}

void CPackMFCDoc::onCloseDocument()
{
    // The window is gone for the user from here on, though the object lives until the
    // running handlers are out: late replies must find no document already.
    detachProcs();
}

// Pointer and set change under one lock. From then on liveProcCount gives 0, even if some
// references have not been destroyed yet.
void CPackMFCDoc::detachProcs()
{
    std::lock_guard<std::mutex> lock(registry_->mutex);
    registry_->doc = nullptr;
    registry_->live.clear();
}

std::size_t CPackMFCDoc::liveProcCount() const
{
    std::lock_guard<std::mutex> lock(registry_->mutex);
    return registry_->live.size();
}

// ---------------------------------------------------------------- opening and showing

bool CPackMFCDoc::onOpenDocument(const QString& name)
{
    if (CVLPreviewApp::namesFile(name)) {
        // Mailing files are imported by the window's import, which this program does not
        // have yet: refuse rather than show an empty window.
        logLine(LogPriority::Error, "Import of mailing file " + toUtf8(name) + " is not available");
        return false;
    }
    setPathName(name);
    // The load runs once the window exists, as the frame's own message would.
    QMetaObject::invokeMethod(this, &CPackMFCDoc::OnOpenPack, Qt::QueuedConnection);
    // True means only that loading has been queued; the job arrives later, through onPackLoaded.
    return true;
}

void CPackMFCDoc::OnOpenPack()
{
    // A job set beforehand by setWizardJob is shown directly, without asking the database.
    if (job_) {
        onPackLoaded(job_);
        checkLetterSizes();
        return;
    }
    const PackPathName name = PackPathName::parse(toUtf8(pathName()));
    // Kept in a member because the database reply comes later; onPackLoaded uses it up.
    letterSuffix_ = name.letterSuffix;
    if (name.inTempDB)
        openFromTempDB(name.id);
    else
        openFromUserDB(name.id);
}

void CPackMFCDoc::openFromTempDB(const std::string& id)
{
    logLine(LogPriority::Info, "Opening " + id + " from temporary database");
    // A connection left from an earlier opening is ended before its proxy is replaced.
    if (tempDbProxy_)
        tempDbProxy_->disconnect(false);
    tempDbProxy_ = Proxies::inst().dbProxyToAnotherDB(TEMP_DB_NAME);
    // The procedure is given the proxy by reference, so the document keeps the proxy in a member
    // beyond this call.
    auto proc = std::make_shared<MoveFromTempDBProc>(this, *tempDbProxy_);
    // Only the id is given; the invalid markers stand for the parts that are not known.
    const Ipc::PackInfo key(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
    tempDbProxy_->sendCmd(std::make_shared<Ipc::DB::GetPack>(proc, key));
}

void CPackMFCDoc::openFromUserDB(const std::string& id)
{
    logLine(LogPriority::Info, "Opening " + id);
    auto proc = std::make_shared<OpenPackProc>(this);
    const Ipc::PackInfo key(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
    Proxies::inst().dbProxy().sendCmd(std::make_shared<Ipc::DB::GetPack>(proc, key));
}

// Reached from database replies, from OnOpenPack and from setWizardJob. The order matters: the
// suffix is read before the path is replaced, and it is applied only after the views have their
// rows.
void CPackMFCDoc::onPackLoaded(std::shared_ptr<CVLJob> job)
{
    job_ = std::move(job);
    logLine(LogPriority::Info, "Loaded in pack view " + job_->id + " \"" + job_->title + "\"");
    if (g_cfgApp)
        job_->Initialize(*g_cfgApp);
    // Parsed again for callers that did not come through OnOpenPack's parsing; an empty suffix
    // does not overwrite one already stored.
    const PackPathName name = PackPathName::parse(toUtf8(pathName()));
    if (!name.letterSuffix.empty())
        letterSuffix_ = name.letterSuffix;
    // From here on the path is the bare id, so a later reload asks for that id without a letter
    // suffix.
    setPathName(fromUtf8(job_->id));
    updateTitle(isModified());
    // Comes before the hint: for a mailing with letters the list sets its own pane size on
    // HINT_JOB, while for the others it leaves the 0 set here.
    showJobInFrame();
    updateViews(nullptr, HINT_JOB);
    if (CPackOptsPane* pane = optsPane())
        pane->refresh();
    // Taken and cleared in one step, so that it acts once. A new mailing drops it, since that goes
    // to the wizard instead.
    const std::string suffix = std::exchange(letterSuffix_, std::string());
    if (job_->status == STATUS_NEW) {
        if (PackFrameI* frame = packFrame())
            frame->runCommand(PackCmdIds::BACK_TO_WIZARD);
        return;
    }
    applyLetterSuffix(suffix);
}

void CPackMFCDoc::showJobInFrame()
{
    PackFrameI* frame = packFrame();
    // A new mailing goes to the wizard, an attachment or letterhead is one document:
    // neither needs the letters list.
    const std::int32_t status = job_->status;
    if (!frame || (status != STATUS_NEW && status != STATUS_ATTACHMENT && status != STATUS_LETTERHEAD))
        return;
    frame->setLettersPaneSize(0);
    // Of the three kinds that get this far, only a new mailing shows the options pane.
    frame->showOptsPane(status == STATUS_NEW);
    frame->recalcLayout();
}

// A lone colon starts the search for a letter; any other suffix is turned into a letter number
// counted from 1. A number that matches no letter leaves the current one in place.
void CPackMFCDoc::applyLetterSuffix(const std::string& suffix)
{
    if (suffix.empty())
        return;
    if (suffix == ":") {
        if (PackFrameI* frame = packFrame())
            frame->runCommand(PackCmdIds::FIND_LETTER);
        return;
    }
    if (PackLettersViewI* letters = findView<PackLettersViewI>())
        letters->selectLetterNumber(PackPathName::letterNumber(suffix));
}

// Tells whether this window can serve the request itself. That takes a loaded job with the same
// id, a name outside the temporary database and a letter suffix; a plain id gives false.
bool CPackMFCDoc::takeOpenRequest(const std::string& name)
{
    if (!job_)
        return false;
    const PackPathName parsed = PackPathName::parse(name);
    if (parsed.inTempDB || parsed.letterSuffix.empty() || parsed.id != job_->id)
        return false;
    applyLetterSuffix(parsed.letterSuffix);
    return true;
}

// While the document waits for the wizard, the job is shown at once and the views are enabled
// again. Otherwise it is only stored, and the queued OnOpenPack finds and shows it.
void CPackMFCDoc::setWizardJob(std::shared_ptr<CVLJob> job)
{
    if (pendingWizardJob_) {
        setViewsEnabled(true);
        onPackLoaded(std::move(job));
        pendingWizardJob_ = false;
        if (!job_->isAttachOrLtrhd()) {
            checkLetterSizes();
            // Sets the flag directly instead of through onChange, so no use record is sent at this
            // point.
            setModified(true);
        } else {
            setModified(false);
        }
        // onPackLoaded has already set the title, but with the earlier modified state.
        updateTitle(isModified());
        return;
    }
    job_ = std::move(job);
    setModified(!job_->isAttachOrLtrhd());
    updateTitle(isModified());
}

void CPackMFCDoc::disableViews() { setViewsEnabled(false); }

// Touches only the letters, documents and page views; other views and the options pane keep their
// state.
void CPackMFCDoc::setViewsEnabled(bool enabled)
{
    for (qtmfc::View* view : views())
        if (dynamic_cast<PackLettersViewI*>(view) || dynamic_cast<PackDocsViewI*>(view) ||
            dynamic_cast<PackPageViewI*>(view))
            view->setEnabled(enabled);
}

void CPackMFCDoc::reload()
{
    // The page is dropped before the job is released, as it may still show one of the job's
    // letters.
    if (PackPageViewI* page = findView<PackPageViewI>())
        page->dropPage();
    // Without a job OnOpenPack goes to the database; with the old one still set it would simply
    // show that again.
    job_.reset();
    updateViews(nullptr, HINT_JOB);
    if (CPackOptsPane* pane = optsPane())
        pane->refresh();
    onOpenDocument(pathName());
}

// ---------------------------------------------------------------- lock, save, close

void CPackMFCDoc::sendUseRecord(int state, std::shared_ptr<Ipc::DB::CmdProcessorDBI> processor)
{
    // Carries the id and one use entry for this process; the other parts are marked invalid. Needs
    // a loaded job.
    const Ipc::PackInfo info(job_->id, Ipc::UseInfos{ownUseRecord(static_cast<Ipc::UseInfo::State>(state))},
                             Ipc::PackInfoPartial::LONG_INVALID, Ipc::PackInfoPartial::STR_INVALID,
                             Ipc::PackInfoPartial::STR_INVALID);
    Proxies::inst().dbProxy().sendCmd(std::make_shared<Ipc::DB::UpdatePackInfo>(std::move(processor), info));
}

// Only the first change since loading or saving does anything: later calls find the flag set and
// return, so the database gets one record and not one per edit.
void CPackMFCDoc::onChange()
{
    if (isModified() || !job_)
        return;
    setModified(true);
    updateTitle(true);
    sendUseRecord(Ipc::UseInfo::OPEN_PROCESSING, std::make_shared<SetInUseProc>(job_->id));
}

// Ends the use in the database and clears the flag, but does not undo the edits in job_; reload is
// what fetches the job again.
void CPackMFCDoc::discardChanges()
{
    if (!isModified())
        return;
    setModified(false);
    if (!job_)
        return;
    updateTitle(false);
    logLine(LogPriority::Info, "Discarding changes and releasing modification lock in DB for " + job_->id);
    sendUseRecord(Ipc::UseInfo::CLOSE_PROCESSING, std::make_shared<UpdatePackProc>(job_->id));
}

void CPackMFCDoc::savePack(std::shared_ptr<Ipc::DB::CmdProcessorDBI> processor)
{
    std::shared_ptr<Ipc::PackInfo> record = job_->fullPackInf();
    // The closing use entry travels inside the saved record, so one command both stores the
    // mailing and releases it.
    record->users.push_back(ownUseRecord(Ipc::UseInfo::CLOSE_PROCESSING));
    logLine(LogPriority::Info, "Saving and releasing modification lock in DB for " + job_->id);
    Proxies::inst().dbProxy().sendCmd(
        std::make_shared<Ipc::DB::SavePack>(std::move(processor), std::move(record), job_->serialize()));
    saveAutoPreset();
    // Cleared when the command is sent, not when it is confirmed; the title loses its star at the
    // same moment.
    setModified(false);
    updateTitle(false);
}

void CPackMFCDoc::saveAutoPreset()
{
    if (!job_ || job_->isAttachOrLtrhd() || !g_cfgApp ||
        !g_cfgApp->field<Cfg::AppFieldIdxs::AUTO_SAVE_PRESET>().value.value)
        return;
    auto proc = std::make_shared<GuiAutoSavePresetsForPackProc>(Proxies::inst().vlSvcProxy(), Proxies::inst().cfgId(),
                                                                job_);
    proc->start();
}

// Always true, because the save is still under way on return; the result says nothing about its
// success.
bool CPackMFCDoc::SaveModified()
{
    saveModified(nullptr);
    return true;
}

// With nothing to save it returns without calling onSaved, so a caller that depends on the
// callback must test isModified first.
void CPackMFCDoc::saveModified(std::function<void()> onSaved)
{
    if (!isModified() || !job_)
        return;
    // Entries still in the pane are stored before savePack serializes the job; later they would
    // miss this save.
    if (CPackOptsPane* pane = optsPane())
        pane->storeEntries();
    auto proc = std::make_shared<UpdatePackProc>(job_->id);
    // Watching and callback are both set up before sending, so that the reply finds them in place.
    proc->watchSaveOf(this);
    proc->onSaved(std::move(onSaved));
    savePack(proc);
}

// A false result means either that the user cancelled or that a save is running. In the second
// case the callback closes the frame later, and that attempt finds no changes unless new ones were
// made meanwhile.
bool CPackMFCDoc::CanCloseFrame(qtmfc::ChildFrame& frame)
{
    if (isModified()) {
        // Brings the window to the front, so the user sees which mailing the question is about.
        if (CVLPreviewApp* app = CVLPreviewApp::inst())
            app->mainFrame().tabGroups().activate(&frame);
        const int answer = saveQuestion_(&frame, QStringLiteral("Save ") + title());
        if (answer == qtmfc::IDCANCEL)
            return false;
        if (answer == qtmfc::IDNO)
            discardChanges();
    }
    if (CPackOptsPane* pane = optsPane())
        pane->validateEntries(CPackOptsPane::READ_ONLY);
    if (isModified() && job_) {
        // The window goes once the save is confirmed; a failed save keeps it open with
        // the changes, marked modified again.
        const QPointer<qtmfc::ChildFrame> closing(&frame);
        // The frame may be gone by the time the reply comes; the QPointer is then null and nothing
        // is closed.
        saveModified([closing] {
            if (closing)
                closing->closeFrame();
        });
        return false;
    }
    if (job_)
        logLine(LogPriority::Info, "Closing pack view for " + job_->id);
    return true;
}

void CPackMFCDoc::OnFileSave()
{
    if (CPackOptsPane* pane = optsPane())
        pane->validateEntries(CPackOptsPane::READ_ONLY);
    SaveModified();
}

void CPackMFCDoc::OnFileClose()
{
    if (qtmfc::ChildFrame* frame = childFrame())
        frame->closeFrame();
}

// ---------------------------------------------------------------- views

QString CPackMFCDoc::displayTitle(const std::string& title, bool modified)
{
    QString text = fromUtf8(title);
    if (modified)
        text += QLatin1Char('*');
    // The star is added before shortening, so it survives among the last 13 characters. A
    // shortened title has 13 + 3 + 13 = 29 characters.
    if (text.size() >= TITLE_SHORTEN_AT)
        text = text.left(13) + QStringLiteral("...") + text.right(13);
    return text;
}

void CPackMFCDoc::updateTitle(bool modified)
{
    if (job_)
        setTitle(displayTitle(job_->title, modified));
}

// The options pane is served apart from the views. It is skipped when it sent the hint itself; a
// new job refreshes it whole, while a new current letter or changed fields only renew its fields.
void CPackMFCDoc::updateViews(qtmfc::View* sender, int hint)
{
    updateAllViews(sender, hint);
    CPackOptsPane* pane = optsPane();
    if (!pane || static_cast<QWidget*>(sender) == static_cast<QWidget*>(pane))
        return;
    if (hint == HINT_JOB)
        pane->refresh();
    else if (hint == HINT_CURRENT_LETTER || hint == HINT_FIELDS)
        pane->showFields(this, true, true);
}

void CPackMFCDoc::checkLetterSizes()
{
    if (!job_ || !g_cfgApp)
        return;
    const int rule = static_cast<int>(g_cfgApp->field<Cfg::AppFieldIdxs::LETTER_DEVIATION>().value.value);
    // A setting without a rule name ends the check, so no letter is counted and no warning comes.
    const char* name = LetterSizeCheck::ruleName(rule);
    if (!name)
        return;
    std::vector<std::uint64_t> sizes;
    const std::uint64_t count = job_->getLetterCount();
    sizes.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        sizes.push_back(job_->letter(i)->pageCountBiggestLetterSection());
    if (!LetterSizeCheck::warns(rule, sizes))
        return;
    logLine(LogPriority::Info, std::string("Showing \"") + name + "\" letter deviation warning for " + job_->id + " \"" +
                                   job_->title + "\"");
    qtmfc::Prompt box;
    box.caption = QString::fromLatin1(CVLPreviewApp::APP_NAME);
    box.text = QString::fromLatin1(LETTER_SIZE_WARNING);
    box.icon = qtmfc::PromptIcon::Warning;
    qtmfc::AppBase::inst()->prompts().show(box, childFrame());
}

// Gives the first view that implements the interface, or null. The interfaces are not derived from
// qtmfc::View, so dynamic_cast is needed to cross over to them.
template <class ViewI>
ViewI* CPackMFCDoc::findView() const
{
    for (qtmfc::View* view : views())
        if (auto* found = dynamic_cast<ViewI*>(view))
            return found;
    return nullptr;
}

// For callers that cannot go on without the view: it throws where findView would give null.
// getPageView does the same.
PackDocsViewI& CPackMFCDoc::getDocsView()
{
    if (PackDocsViewI* view = findView<PackDocsViewI>())
        return *view;
    throw std::runtime_error("Missing docs list view");
}

PackPageViewI& CPackMFCDoc::getPageView()
{
    if (PackPageViewI* view = findView<PackPageViewI>())
        return *view;
    throw std::runtime_error("Missing page view");
}

// Null without a letters view, and also while that view has no current row.
CVLLetter* CPackMFCDoc::getCurrentLetter()
{
    PackLettersViewI* letters = findView<PackLettersViewI>();
    return letters ? letters->currentLetter() : nullptr;
}

// Empty until a job has arrived, and again between reload and the next reply.
std::optional<std::string> CPackMFCDoc::loadedPackId() const
{
    if (!job_)
        return std::nullopt;
    return job_->id;
}

// The frame is found through the views, so there is none until a view has been placed in one.
qtmfc::ChildFrame* CPackMFCDoc::childFrame() const
{
    for (qtmfc::View* view : views())
        if (qtmfc::ChildFrame* frame = view->parentFrame())
            return frame;
    return nullptr;
}

PackFrameI* CPackMFCDoc::packFrame() const { return dynamic_cast<PackFrameI*>(childFrame()); }

// Null without a frame, or with a frame that is not a PackFrameI; callers here test for it.
CPackOptsPane* CPackMFCDoc::optsPane() const
{
    PackFrameI* frame = packFrame();
    return frame ? frame->optsPane() : nullptr;
}
