/*
 * Builds the main window's menus and carries out its commands: showing the mailings and
 * configuration windows, the registration dialogs and the window list. The constructor registers
 * the handlers, and the update handlers decide from noUserCfg_ and the loaded configuration which
 * commands are enabled. Re-initialisation takes two steps: reinitCfg stores what to open in
 * pendingOpen_ and posts an event, and event() then has onCloseAll close the documents, run the
 * start-up again and open the stored text. closeEvent sets the same field to keep new requests out
 * while the window closes.
 */
#include "preview/app/CMainMDIFrame.h"

#include "preview/app/CVLPreviewApp.h"
#include "preview/app/FolderListFrame.h"
#include "preview/app/CfgApp.h"
#include "preview/app/CVLCmdInfo.h"
#include "preview/app/registration/CDlgRegistrationInfo.h"
#include "preview/app/registration/GetIdsProc.h"
#include "preview/app/registration/RegisterSvcDlg.h"
#include "preview/app/startup/ChooseCfgDlg.h"
#include "preview/app/startup/StartUpRun.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/Platform.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/CommandRouter.h"
#include "preview/qtmfc/DocManager.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/qtmfc/Document.h"
#include "preview/qtmfc/TabGroups.h"
#include "shared/foundation/Log.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

#include <stdexcept>

namespace {

// Counting from QEvent::User (1000) keeps the type clear of Qt's own events: 1000 + 1153 = 2153,
// well below the upper limit of 65535.
const QEvent::Type kReinitEvent = static_cast<QEvent::Type>(QEvent::User + CMainMDIFrame::WM_REINIT_CFG);

// Needs the application object to exist, since the pointer from inst() is used without a test.
CVLPreviewApp& app()
{
    return *CVLPreviewApp::inst();
}

// Selects the folder in the frame of the template's first document.
void selectFolder(qtmfc::DocTemplate& allPacks, int folder)
{
    const std::vector<qtmfc::Document*> docs = app().docManager().documents(allPacks);
    if (docs.empty())
        throw std::runtime_error("Failed to find application document!");
    // A frame of another type, such as the ChildFrame of the plain templates, has no folders and
    // is left alone.
    if (auto* list = dynamic_cast<FolderListFrame*>(app().docManager().frameOf(*docs.front())))
        list->setCurrFolder(folder);
}

// The six configuration pages of the App part's show_ctrls bits: the user settings
// need at least one of them.
bool showsAConfigurationPage()
{
    // g_cfgApp is null while no configuration is loaded; no page counts as shown then.
    if (!g_cfgApp)
        return false;
    const Cfg::ShowCtrls& shown = g_cfgApp->field<Cfg::AppFieldIdxs::SHOW_CTRLS>().value.value;
    for (std::size_t bit = 7; bit <= 12; ++bit)
        if (shown.test(bit))
            return true;
    return false;
}

// False without a loaded configuration, so a command that depends on a bit alone is disabled until
// there is one.
bool showCtrl(std::size_t bit)
{
    return g_cfgApp && g_cfgApp->field<Cfg::AppFieldIdxs::SHOW_CTRLS>().value.value.test(bit);
}

constexpr std::size_t USER_REGISTRATION_BIT = 1;
constexpr std::size_t SERVICE_REGISTRATION_BIT = 4;

void logVerbose(const char* text)
{
    if (!g_LogVerbose)
        return;
    Log::Lock lock(LogPriority::Trace);
    lock.logStreamLine() << text << std::endl;
}

} // namespace

// The router is built from *groups_, so the class must declare groups_ before router_: members are
// initialised in the order of their declaration. The menus come after both because their actions
// are taken from the router.
CMainMDIFrame::CMainMDIFrame(qtmfc::CommandTarget& application, qtmfc::AppBase* app)
    : groups_(new qtmfc::TabGroups), router_(new qtmfc::CommandRouter(*this, *groups_, *this, application, app))
{
    setCentralWidget(groups_);
    buildMenus();
    connect(groups_, &qtmfc::TabGroups::activeFrameChanged, this,
            [this](qtmfc::ChildFrame* frame) { onActiveFrameChanged(frame); });

    addCommandHandler(ID_APP_EXIT, [this] { close(); });
    addCommandHandler(ID_USER_SETTINGS, [this] { showConfig(nullptr); });
    addUpdateHandler(ID_USER_SETTINGS, [this](qtmfc::CommandUI& ui) {
        // The constructor's parameter app hides the helper app() here, so the handler asks inst()
        // and tests the result for null.
        const CVLPreviewApp* application = CVLPreviewApp::inst();
        ui.enabled = !noUserCfg_ && application && application->hasConfigEditor() && showsAConfigurationPage();
    });
    addCommandHandler(ID_WINDOW_MANAGER, [this] { showWindowsDialog(); });
    addCommandHandler(ID_USER_REGISTRATION, [this] { onUserRegistration(); });
    addUpdateHandler(ID_USER_REGISTRATION,
                     [this](qtmfc::CommandUI& ui) { ui.enabled = !noUserCfg_ && showCtrl(USER_REGISTRATION_BIT); });
    addCommandHandler(ID_SERVICE_REGISTRATION, [this] { onServiceRegistration(); });
    // Works the other way round from User Registration: a missing user configuration enables this
    // command instead of disabling it. When it is not available it is also marked as removed, not
    // just disabled.
    addUpdateHandler(ID_SERVICE_REGISTRATION, [this](qtmfc::CommandUI& ui) {
        ui.enabled = noUserCfg_ || showCtrl(SERVICE_REGISTRATION_BIT);
        ui.removed = !ui.enabled;
    });
}

void CMainMDIFrame::setAppTitle(const QString& title)
{
    appTitle_ = title;
    updateCaption();
}

void CMainMDIFrame::onActiveFrameChanged(QWidget* frame)
{
    // Only the active frame's title is followed. Without this, each activation would add one more
    // connection and frames in the background would go on triggering updates.
    disconnect(activeTitle_);
    if (frame)
        activeTitle_ = connect(frame, &QWidget::windowTitleChanged, this, [this] { updateCaption(); });
    updateCaption();
}

void CMainMDIFrame::updateCaption()
{
    const qtmfc::ChildFrame* frame = groups_->activeFrame();
    // An active frame titled "Drafts" and a program title "App [x]" give "Drafts - App [x]". A
    // frame without a title gives the program title alone, with no stray separator.
    const QString caption =
        frame && !frame->windowTitle().isEmpty() ? frame->windowTitle() + QStringLiteral(" - ") + appTitle_ : appTitle_;
    if (windowTitle() != caption)
        setWindowTitle(caption);
}

void CMainMDIFrame::setNoUserCfg(bool missing)
{
    noUserCfg_ = missing;
    // The update handlers read noUserCfg_, so the commands must be refreshed here to match the new
    // value.
    router_->updateAll();
}

void CMainMDIFrame::buildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    addCommand(file, tr("&New"), ID_FILE_NEW);
    addCommand(file, tr("&Open...\tCtrl+O"), ID_FILE_OPEN);
    addCommand(file, tr("P&rint Setup..."), ID_FILE_PRINT_SETUP);
    file->addSeparator();
    addCommand(file, tr("&User Settings"), ID_USER_SETTINGS);
    file->addSeparator();
    addCommand(file, tr("E&xit"), ID_APP_EXIT);
    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    addCommand(tools, tr("User Registration ..."), ID_USER_REGISTRATION);
    addCommand(tools, tr("Service Registration ..."), ID_SERVICE_REGISTRATION);
    QMenu* window = menuBar()->addMenu(tr("&Window"));
    addCommand(window, tr("&Windows..."), ID_WINDOW_MANAGER);
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    addCommand(help, tr("&About"), ID_APP_ABOUT);
    for (QMenu* menu : {file, tools, window, help})
        router_->attachMenu(menu);

    // The keys of the main frame's accelerator table. New has none: Ctrl+N submits in
    // a mailing window. Ctrl+Q closes a mailing window and leaves the program elsewhere.
    router_->addAccelerator(QKeySequence(QStringLiteral("Ctrl+O")), ID_FILE_OPEN);
    router_->addAccelerator(QKeySequence(QStringLiteral("Ctrl+Q")), ID_FILE_CLOSE);
    router_->addAccelerator(QKeySequence(QStringLiteral("Ctrl+Q")), ID_APP_EXIT);
    // The configuration window's keys: Reload, Save Configuration and Find Node.
    router_->addAccelerator(QKeySequence(Qt::Key_F5), 440);
    router_->addAccelerator(QKeySequence(QStringLiteral("Ctrl+S")), 443);
    router_->addAccelerator(QKeySequence(QStringLiteral("Ctrl+F")), 485);
}

void CMainMDIFrame::showAllPacks(int folder, bool leaveIfOpen)
{
    qtmfc::DocTemplate& allPacks = app().allPacksTemplate();
    const std::vector<qtmfc::Document*> open = app().docManager().documents(allPacks);
    if (!open.empty()) {
        // This return skips selectFolder too, so the folder the user is looking at stays selected.
        if (leaveIfOpen)
            return;
        if (qtmfc::ChildFrame* frame = app().docManager().frameOf(*open.front()))
            groups_->activate(frame);
    } else {
        // The scope marks what kind of window is being opened and ends with this block, before the
        // folder is selected.
        const CVLPreviewApp::OpeningKindScope opening(app(), CVLPreviewApp::OPENING_ALL_PACKS);
        app().docManager().openDocument(allPacks, QString(), groups_->groupCount() > 1);
    }
    // Reached both for a window that was already open and for a new one. It throws when opening
    // left no document behind.
    selectFolder(allPacks, folder);
}

void CMainMDIFrame::showConfig(const QString* path)
{
    if (!app().hasConfigEditor()) {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "The configuration editor is not available in this build" << std::endl;
        return;
    }
    qtmfc::DocTemplate& config = app().configTemplate();
    const std::vector<qtmfc::Document*> open = app().docManager().documents(config);
    // An open editor is only brought to the front: the path is not used then, and the editor keeps
    // the file it has.
    if (!open.empty()) {
        if (qtmfc::ChildFrame* frame = app().docManager().frameOf(*open.front()))
            groups_->activate(frame);
        return;
    }
    const CVLPreviewApp::OpeningKindScope opening(app(), CVLPreviewApp::OPENING_CONFIG);
    app().docManager().openDocument(config, path ? *path : QString(), groups_->groupCount() > 1);
    // Whether the editor really opened is read from the list of documents, not from the result of
    // openDocument.
    if (app().docManager().documents(config).empty())
        throw std::runtime_error("Failed to find application document!");
}

void CMainMDIFrame::reinitCfg(const QString& text)
{
    // The first request wins. The test is for a stored value, not for its text, so a waiting
    // request with empty text also blocks later ones.
    if (pendingOpen_)
        return;
    pendingOpen_ = text;
    // Posted rather than called, so the command or dialog that asks can return before its windows
    // are closed. Qt takes ownership of the event, which therefore has to come from new.
    QCoreApplication::postEvent(this, new QEvent(kReinitEvent));
}

bool CMainMDIFrame::event(QEvent* event)
{
    if (event->type() == kReinitEvent) {
        onCloseAll();
        return true;
    }
    return QMainWindow::event(event);
}

bool CMainMDIFrame::closeAllDocuments()
{
    bool all = true;
    // closeFrame() stands to the left of && so that it runs for each frame. The other way round,
    // the first refusal would keep the remaining frames from being asked.
    for (qtmfc::ChildFrame* frame : groups_->frames())
        all = frame->closeFrame() && all;
    return all;
}

void CMainMDIFrame::onCloseAll()
{
    // The result is not used: a window that refuses to close stays open and the start-up runs all
    // the same.
    closeAllDocuments();
    const QString text = pendingOpen_.value_or(QString());
    // Cleared before the start-up runs, so a request made from there on is accepted again, while
    // one made during the closing above was still ignored. The lambda below works on its own copy
    // of the text.
    pendingOpen_.reset();
    // The text picks the window: empty opens the Drafts folder, "dir/x.cfg" counts as a file and
    // goes to the configuration editor, and "12345" is opened as a mailing id.
    app().startUp().run([this, text] {
        if (text.isEmpty())
            showAllPacks(0);
        else if (CVLPreviewApp::namesFile(text))
            showConfig(&text);
        else
            app().OpenDocumentFile(text);
    });
}

void CMainMDIFrame::closeEvent(QCloseEvent* event)
{
    // No re-initialisation may start while the window closes; one the user kept
    // open by refusing stays possible.
    const bool ownMark = !pendingOpen_;
    // An empty but present value is enough to make reinitCfg return at once. A request that was
    // already waiting is left as it is, and ownMark remembers which of the two cases applies.
    if (ownMark)
        pendingOpen_ = QString();
    // Documents that agreed to close before another one refused stay closed; only the window
    // itself is kept.
    if (!closeAllDocuments()) {
        if (ownMark)
            pendingOpen_.reset();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool CMainMDIFrame::userRegistration(const std::string& email, const QString& regCode)
{
    ProgressDlgAsync* progress = ProgressDlgAsync::create(tr("Loading possible configurations..."), this, QString());
    const ProgressHandle handle = progress->handle();
    auto proc = std::make_shared<GetIdsProc>(handle);
    // The request goes out only once the dialog is shown, so its answer cannot arrive before there
    // is a dialog to report to. The lambda shares ownership of proc, which is also read after the
    // dialog ends.
    progress->onShow = [proc] {
        Proxies::inst().vlSvcProxy().sendCmd(std::make_shared<Ipc::CfgIdsForUser>(proc, std::string()));
    };
    progress->doModal();
    std::optional<std::vector<Ipc::CfgIdsForUser::IdData>> ids = proc->takeIds();
    if (!ids)
        return false;
    // The e-mail passed in fills only the first dialog; after a return to the chooser the field
    // starts empty. The registration code is handed over each time.
    bool firstTry = true;
    // Cancelling the registration dialog leads back to the chooser if that ended with IDOK, and
    // ends the whole procedure if it ended with IDYES. Leaving the chooser in any other way gives
    // up.
    for (;;) {
        ChooseCfgDlg chooser(tr("Choose Configuration"), &*ids, this);
        const int chosen = chooser.DoModal();
        if (chosen != qtmfc::IDOK && chosen != qtmfc::IDYES)
            return false;
        const Cfg::Id userId(Platform::inst().osUser(), ids->at(chooser.selIdx()).id);
        CDlgRegistrationInfo dialog(userId, firstTry ? email : std::string(), regCode, this);
        firstTry = false;
        if (dialog.DoModal() == qtmfc::IDOK) {
            // Must happen before returning: onUserRegistration reads cfgId() from the proxies
            // next, for the new title.
            Proxies::inst().resetCfgId(userId);
            return true;
        }
        // With one node there is nothing else to choose.
        if (chosen == qtmfc::IDYES)
            return false;
    }
}

CMainMDIFrame::ServiceRegistration CMainMDIFrame::serviceRegistration()
{
    RegisterSvcDlg dialog(Proxies::inst().cfgId().accountName(), this);
    ServiceRegistration result;
    result.ok = dialog.DoModal() == qtmfc::IDOK;
    // Code and e-mail are copied even after a cancel, so callers must look at ok first.
    result.regCode = dialog.regCode();
    result.email = dialog.email();
    return result;
}

void CMainMDIFrame::onUserRegistration()
{
    logVerbose("User selected User registration menu");
    if (!noUserCfg_) {
        if (userRegistration(std::string(), QString())) {
            app().updateTitle(Proxies::inst().cfgId());
            reinitCfg(QString());
        }
        return;
    }
    // Without a user configuration the start-up procedure runs instead of the dialog. The default
    // CVLCmdInfo names no file, so the all-mailings window opens afterwards, and g_cfgApp is
    // looked at only when the callback runs.
    app().startUp().run(
        [] { app().onInitCfgDone(Proxies::inst().cfgId(), g_cfgApp != nullptr, CVLCmdInfo()); });
}

void CMainMDIFrame::onServiceRegistration()
{
    logVerbose("User selected Svc registration menu");
    if (serviceRegistration().ok)
        reinitCfg(QString());
}

void CMainMDIFrame::showWindowsDialog()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("windowsDialog"));
    dialog.setWindowTitle(tr("Windows"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget;
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(list);
    // Also runs again after windows were closed from the dialog. Frames that are already closing
    // can still be in frames(), so they are skipped.
    auto fill = [this, list] {
        list->clear();
        for (qtmfc::ChildFrame* frame : groups_->frames()) {
            if (frame->closing())
                continue;
            auto* item = new QListWidgetItem(frame->windowTitle(), list);
            // The frame is stored as a QObject pointer, and frameOf casts it back with a type
            // check.
            item->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(frame)));
            if (frame == groups_->activeFrame())
                list->setCurrentItem(item);
        }
    };
    fill();
    auto* buttons = new QDialogButtonBox;
    QPushButton* activate = buttons->addButton(tr("&Activate"), QDialogButtonBox::AcceptRole);
    QPushButton* closeWindows = buttons->addButton(tr("&Close Window(s)"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    auto frameOf = [](QListWidgetItem* item) {
        return qobject_cast<qtmfc::ChildFrame*>(item->data(Qt::UserRole).value<QObject*>());
    };
    // Capturing by reference works because exec() does not return until the dialog is finished, so
    // the locals outlive the clicks.
    connect(activate, &QPushButton::clicked, &dialog, [&] {
        if (QListWidgetItem* item = list->currentItem())
            if (qtmfc::ChildFrame* frame = frameOf(item))
                groups_->activate(frame);
        dialog.accept();
    });
    connect(list, &QListWidget::itemDoubleClicked, activate, &QPushButton::click);
    connect(closeWindows, &QPushButton::clicked, &dialog, [&] {
        for (QListWidgetItem* item : list->selectedItems())
            if (qtmfc::ChildFrame* frame = frameOf(item))
                frame->closeFrame();
        // Refilled only after the loop, because clear() deletes the items the loop walks over. A
        // window that refused to close shows up in the list again.
        fill();
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.exec();
}

void CMainMDIFrame::addCommand(QMenu* menu, const QString& text, int commandId)
{
    // The router hands out the action, so the menu shows the same object whose state the router
    // updates. A key after a tab in the text, as in "Open...", is only displayed; addAccelerator
    // is what binds it.
    QAction* act = router_->action(commandId);
    act->setText(text);
    menu->addAction(act);
}

// Finds the action by its object name, which has to be the id in decimal, such as "57601" for
// Open.
QAction* CMainMDIFrame::action(int commandId) const
{
    const QString name = QString::number(commandId);
    for (QMenu* menu : menuBar()->findChildren<QMenu*>())
        for (QAction* act : menu->actions())
            if (act->objectName() == name)
                return act;
    return nullptr;
}

void CMainMDIFrame::setDropHandler(std::function<void(const QString&)> handler)
{
    onDrop_ = std::move(handler);
    // An empty handler turns dropping off again.
    setAcceptDrops(static_cast<bool>(onDrop_));
}

void CMainMDIFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Web addresses pass this test as well; they are sorted out at the drop, where only local
    // files count.
    if (onDrop_ && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainMDIFrame::dropEvent(QDropEvent* event)
{
    if (takeDropped(*event->mimeData()))
        event->acceptProposedAction();
}

// One local file among several addresses is enough for true. The handler is called once for each
// local file, in the order of the data.
bool CMainMDIFrame::takeDropped(const QMimeData& data)
{
    bool taken = false;
    // Only local files: a dropped web address is no mailing.
    for (const QUrl& url : data.urls()) {
        if (onDrop_ && url.isLocalFile()) {
            onDrop_(url.toLocalFile());
            taken = true;
        }
    }
    return taken;
}
