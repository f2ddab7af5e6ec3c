/*
 * Holds the application together: it owns the main window and the document manager, opens
 * mailings, the all-mailings window and files, and answers the menu commands meant for the
 * application. The constructor leaves the window with an empty configuration id in its title. Once
 * the start-up knows the configuration, onInitCfgDone sets the title, accepts dropped files,
 * enables the window and opens the first document. Mailings from the command line, the file dialog
 * and drops all go through OpenDocumentFile, which prefers a window that is already open.
 */
#include "preview/app/CVLPreviewApp.h"

#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLCmdInfo.h"
#include "preview/app/FolderListFrame.h"
#include "preview/app/LoadedPack.h"
#include "preview/config/CfgIdDisplay.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/CommandRouter.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/qtmfc/Document.h"
#include "preview/qtmfc/TabGroups.h"
#include "preview/qtmfc/View.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "generated/Version.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// A template of plain documents, frames and views; title names the documents opened
// without a name (a mailing is named by its id or file).
std::unique_ptr<qtmfc::DocTemplate> plainTemplate(int resourceId, const char* title)
{
    // The first factory keeps the title pointer, not a copy of the text, so the string must live
    // as long as the template.
    return std::make_unique<qtmfc::DocTemplate>(
        resourceId,
        [title] {
            auto doc = std::make_unique<qtmfc::Document>();
            if (title)
                doc->setTitle(QString::fromLatin1(title));
            return doc;
        },
        [] { return std::make_unique<qtmfc::ChildFrame>(); },
        [](qtmfc::Document& doc) { return std::make_unique<qtmfc::View>(doc); });
}

} // namespace

CVLPreviewApp::Templates CVLPreviewApp::plainTemplates()
{
    return {plainTemplate(4, ALL_PACKS_TITLE), plainTemplate(3, CONFIG_TITLE), plainTemplate(2, nullptr)};
}

// The frame comes first because the document manager is built on its tab groups. configEditor is
// read here, before the body moves the templates out of the structure.
CVLPreviewApp::CVLPreviewApp(Templates templates)
    : frame_(new CMainMDIFrame(*this, this)), configEditor_(templates.configEditor)
{
    docs_ = std::make_unique<qtmfc::DocManager>(frame_->tabGroups());
    QObject::connect(docs_.get(), &qtmfc::DocManager::documentOpened, [](qtmfc::Document* doc) {
        if (g_LogVerbose) {
            Log::Lock lock(LogPriority::Trace);
            lock.logStreamLine() << "Opened window \"" << doc->title().toStdString() << "\"" << std::endl;
        }
    });
    docs_->addTemplate(std::move(templates.allPacks));
    docs_->addTemplate(std::move(templates.config));
    docs_->addTemplate(std::move(templates.pack));
    // The destructor deletes the window, so closing it must not delete it as well.
    frame_->setAttribute(Qt::WA_DeleteOnClose, false);
    frame_->setWindowIcon(QIcon(QString::fromLatin1(ICON)));
    setMainWindow(frame_);
    addCommands();
    // Has to follow addCommands, so that the first state of the menu already takes the handlers
    // added there into account.
    frame_->router().updateAll();
    updateTitle(Cfg::Id(std::string(), false));
}

void CVLPreviewApp::addCommands()
{
    addCommandHandler(CMainMDIFrame::ID_APP_ABOUT, [this] { showAbout(); });
    addCommandHandler(CMainMDIFrame::ID_FILE_NEW, [this] { newAllPacksWindow(); });
    addCommandHandler(CMainMDIFrame::ID_FILE_OPEN, [this] { openMailingFile(); });
    addCommandHandler(CMainMDIFrame::ID_FILE_PRINT_SETUP, [this] { printSetup(); });
    // Mailings live in the user's database: nothing to show or import into without it.
    const auto needsUserCfg = [this](qtmfc::CommandUI& ui) { ui.enabled = !frame_->noUserCfg(); };
    addUpdateHandler(CMainMDIFrame::ID_FILE_NEW, needsUserCfg);
    addUpdateHandler(CMainMDIFrame::ID_FILE_OPEN, needsUserCfg);
}

CVLPreviewApp::~CVLPreviewApp()
{
    // The documents go before the window that shows their frames.
    docs_.reset();
    delete mainWindow();
}

// Null while there is no application object, and also when it is of another type.
CVLPreviewApp* CVLPreviewApp::inst() noexcept
{
    return dynamic_cast<CVLPreviewApp*>(qtmfc::AppBase::inst());
}

// Looks only at the text, not at the disk: "mail.x" and "dir/x" count as files, "12345" as an id.
// A file name without a dot needs a slash in front, as in "./name", to be recognised.
bool CVLPreviewApp::namesFile(const QString& text)
{
    return text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'));
}

qtmfc::Document* CVLPreviewApp::OpenDocumentFile(const QString& text)
{
    const OpeningKindScope opening(*this, OPENING_DOCUMENT);
    // A file is known by its full path, so two spellings of one file open it once.
    const QString name = namesFile(text) ? QFileInfo(text).absoluteFilePath() : text;
    qtmfc::Document* open = docs_->findOpen(packTemplate(), name);
    // An id that matches no document name may still belong to a mailing window known under another
    // name. Each one is asked in turn, and the first that takes the request is used instead of
    // opening a second window.
    if (!open && !namesFile(text))
        for (qtmfc::Document* doc : docs_->documents(packTemplate()))
            if (auto* pack = dynamic_cast<LoadedPack*>(doc); pack && pack->takeOpenRequest(name.toStdString())) {
                open = doc;
                break;
            }
    if (open) {
        if (qtmfc::ChildFrame* frame = docs_->frameOf(*open))
            frame_->tabGroups().activate(frame);
        return open;
    }
    return docs_->openDocument(packTemplate(), name);
}

void CVLPreviewApp::onInitCfgDone(const Cfg::Id& cfgId, bool haveCfg, const CVLCmdInfo& cmdInfo)
{
    updateTitle(cfgId);
    // Files dropped before the configuration was known would open without a database.
    frame_->setDropHandler([this](const QString& path) { OpenDocumentFile(path); });
    // Also refreshes the commands, so the menu is up to date before the window is enabled.
    frame_->setNoUserCfg(!haveCfg);
    frame_->setEnabled(true);
    if (cmdInfo.shellCommand == CVLCmdInfo::ShellCommand::FileOpen) {
        OpenDocumentFile(QString::fromStdString(cmdInfo.fileName));
    } else {
        newAllPacksWindow();
    }
    // Set last: an exception while the first window opens leaves the exit code as it was.
    setExitCode(0);
}

void CVLPreviewApp::closePackDoc(const std::string& packId)
{
    for (qtmfc::Document* doc : docs_->documents(packTemplate())) {
        auto* pack = dynamic_cast<LoadedPack*>(doc);
        // Documents that are not a LoadedPack, or have no mailing loaded, give no id here and are
        // passed over.
        const std::optional<std::string> loaded = pack ? pack->loadedPackId() : std::nullopt;
        if (!loaded || *loaded != packId)
            continue;
        // Discarding releases the mailing's modification lock; nothing asks to save.
        pack->discardChanges();
        if (qtmfc::ChildFrame* frame = docs_->frameOf(*doc))
            frame->closeFrame();
        // Stops at the first match, so at most one window is closed per call.
        return;
    }
}

// Unlike CMainMDIFrame::showAllPacks, this does not look for an open window first but goes
// straight to openDocument. It throws when the template has no document afterwards, and otherwise
// selects Drafts in the frame of the first one.
void CVLPreviewApp::newAllPacksWindow()
{
    const OpeningKindScope opening(*this, OPENING_ALL_PACKS);
    docs_->openDocument(allPacksTemplate(), QString());
    const std::vector<qtmfc::Document*> open = docs_->documents(allPacksTemplate());
    if (open.empty())
        throw std::runtime_error("Failed to find application document!");
    if (auto* folders = dynamic_cast<FolderListFrame*>(docs_->frameOf(*open.front())))
        folders->setCurrFolder(0);
}

void CVLPreviewApp::openMailingFile()
{
    const std::optional<QString> path = fileDialogs().openFile(
        frame_, QStringLiteral("Open"), QString::fromLatin1(MAILING_FILES) + QStringLiteral(";;All Files (*)"));
    // No path means the user cancelled the dialog, and nothing is opened.
    if (path)
        OpenDocumentFile(*path);
}

// Created on first use and then kept, so the choices made in the page setup dialog last until the
// program ends.
QPrinter& CVLPreviewApp::printer()
{
    if (!printer_)
        printer_ = std::make_unique<QPrinter>();
    return *printer_;
}

void CVLPreviewApp::printSetup()
{
    QPageSetupDialog dialog(&printer(), frame_);
    dialog.exec();
}

void CVLPreviewApp::updateTitle(const Cfg::Id& cfgId)
{
    // The brackets hold the id as formatted for display. Setting the title also rebuilds the
    // window's caption, so an open document's name stays in front of it.
    frame_->setAppTitle(QString::fromLatin1(APP_NAME) + QStringLiteral(" [") +
                           QString::fromStdString(vlconfig::FormatCfgIdForDisplay(cfgId, 0)) + QStringLiteral("]"));
}

void CVLPreviewApp::showAbout()
{
    QDialog box(frame_);
    box.setObjectName(QStringLiteral("dialog646"));
    box.setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(APP_NAME));
    box.setWindowIcon(QIcon(QString::fromLatin1(ICON)));
    // Room for the caption beside the title bar's buttons.
    box.setMinimumWidth(box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160);
    auto* layout = new QVBoxLayout(&box);
    auto* name = new QLabel(QStringLiteral("<b>%1</b>").arg(QString::fromLatin1(APP_NAME)));
    layout->addWidget(name);
    layout->addWidget(new QLabel(QStringLiteral("Version ") + QStringLiteral(VL_PRODUCT_VERSION)));
    // The Licenses folder is looked up beside the executable, so the link does not depend on the
    // current directory.
    const QString licenses =
        QDir(QString::fromStdString(Platform::inst().exeDir().string())).filePath(QStringLiteral("Licenses"));
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">Licenses</a>").arg(QUrl::fromLocalFile(licenses).toString()));
    link->setObjectName(QStringLiteral("link1578"));
    // Without this the label would only emit a signal on a click, and nothing here listens to it.
    link->setOpenExternalLinks(true);
    layout->addWidget(link);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    box.exec();
}
