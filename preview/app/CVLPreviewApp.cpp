#include "preview/app/CVLPreviewApp.h"

#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLCmdInfo.h"
#include "preview/app/FolderListFrame.h"
#include "preview/app/LoadedPack.h"
#include "preview/config/CfgIdDisplay.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/qtmfc/Document.h"
#include "preview/qtmfc/TabGroups.h"
#include "preview/qtmfc/View.h"
#include "shared/foundation/Platform.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

std::unique_ptr<qtmfc::DocTemplate> plainTemplate(int resourceId)
{
    return std::make_unique<qtmfc::DocTemplate>(
        resourceId, [] { return std::make_unique<qtmfc::Document>(); },
        [] { return std::make_unique<qtmfc::ChildFrame>(); },
        [](qtmfc::Document& doc) { return std::make_unique<qtmfc::View>(doc); });
}

} // namespace

CVLPreviewApp::Templates CVLPreviewApp::plainTemplates()
{
    return {plainTemplate(4), plainTemplate(3), plainTemplate(2)};
}

CVLPreviewApp::CVLPreviewApp(Templates templates) : frame_(new CMainMDIFrame), configEditor_(templates.configEditor)
{
    docs_ = std::make_unique<qtmfc::DocManager>(frame_->tabGroups());
    docs_->addTemplate(std::move(templates.allPacks));
    docs_->addTemplate(std::move(templates.config));
    docs_->addTemplate(std::move(templates.pack));
    frame_->setAttribute(Qt::WA_DeleteOnClose, false);
    setMainWindow(frame_);
    frame_->action(CMainMDIFrame::ID_USER_SETTINGS)->setEnabled(configEditor_);
    updateTitle(Cfg::Id(std::string(), false));
}

CVLPreviewApp::~CVLPreviewApp()
{
    // The documents go before the window that shows their frames.
    docs_.reset();
    delete mainWindow();
}

CVLPreviewApp* CVLPreviewApp::inst() noexcept
{
    return dynamic_cast<CVLPreviewApp*>(qtmfc::AppBase::inst());
}

bool CVLPreviewApp::namesFile(const QString& text)
{
    return text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'));
}

qtmfc::Document* CVLPreviewApp::OpenDocumentFile(const QString& text)
{
    const OpeningKindScope opening(*this, OPENING_DOCUMENT);
    // A file is known by its full path, so two spellings of one file open it once.
    const QString name = namesFile(text) ? QFileInfo(text).absoluteFilePath() : text;
    if (qtmfc::Document* open = docs_->findOpen(packTemplate(), name)) {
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
    frame_->setNoUserCfg(!haveCfg);
    frame_->setEnabled(true);
    if (cmdInfo.shellCommand == CVLCmdInfo::ShellCommand::FileOpen) {
        OpenDocumentFile(QString::fromStdString(cmdInfo.fileName));
    } else {
        newAllPacksWindow();
    }
    setExitCode(0);
}

void CVLPreviewApp::closePackDoc(const std::string& packId)
{
    for (qtmfc::Document* doc : docs_->documents(packTemplate())) {
        auto* pack = dynamic_cast<LoadedPack*>(doc);
        const std::optional<std::string> loaded = pack ? pack->loadedPackId() : std::nullopt;
        if (!loaded || *loaded != packId)
            continue;
        // Discarding releases the mailing's modification lock; nothing asks to save.
        pack->discardChanges();
        if (qtmfc::ChildFrame* frame = docs_->frameOf(*doc))
            frame->closeFrame();
        return;
    }
}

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

void CVLPreviewApp::updateTitle(const Cfg::Id& cfgId)
{
    frame_->setWindowTitle(QString::fromLatin1(APP_NAME) + QStringLiteral(" [") +
                           QString::fromStdString(vlconfig::FormatCfgIdForDisplay(cfgId, 0)) + QStringLiteral("]"));
}

void CVLPreviewApp::showAbout()
{
    QDialog box(frame_);
    box.setObjectName(QStringLiteral("dialog646"));
    box.setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(APP_NAME));
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(new QLabel(QString::fromLatin1(APP_NAME)));
    const QString licenses =
        QDir(QString::fromStdString(Platform::inst().exeDir().string())).filePath(QStringLiteral("Licenses"));
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">Licenses</a>").arg(QUrl::fromLocalFile(licenses).toString()));
    link->setObjectName(QStringLiteral("link1578"));
    link->setOpenExternalLinks(true);
    layout->addWidget(link);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    box.exec();
}
