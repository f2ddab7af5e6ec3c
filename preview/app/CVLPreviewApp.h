#pragma once

#include "preview/app/PackWindows.h"
#include "preview/app/WindowOpening.h"
#include "preview/app/startup/StartUpRun.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/CommandTarget.h"
#include "preview/qtmfc/DocManager.h"
#include "servicelib/cfg/CfgId.h"

#include <QString>

#include <memory>
#include <string>

class CMainMDIFrame;
class QPrinter;

namespace qtmfc {
class Document;
class DocTemplate;
} // namespace qtmfc

// The program's application object, owned by main: the main window, the document
// templates, the title, the rule that tells a mailing id from a file name, the
// start-up procedure in progress, and the commands of the application's own (About,
// New, Open, Print Setup), last on the command route.
class CVLPreviewApp : public qtmfc::AppBase, public qtmfc::CommandTarget, public PackWindows, public WindowOpening {
public:
    static constexpr const char* APP_NAME = "Lettrove";
    // What the tabs and the "Windows..." list call the documents that have no name.
    static constexpr const char* ALL_PACKS_TITLE = "All Mailings";
    static constexpr const char* CONFIG_TITLE = "Configuration";
    // The file chooser's filter for mailing files.
    static constexpr const char* MAILING_FILES = "Lettrove Files (*.vlm)";
    // The program's icon among the resources.
    static constexpr const char* ICON = ":/icons/vlpreview.png";

    // What is being opened; the frames of those windows read it when they activate.
    enum OpeningKind : int { OPENING_NONE = 0, OPENING_DOCUMENT = 1, OPENING_ALL_PACKS = 2, OPENING_CONFIG = 3 };

    // The three templates in the order by which the program finds them: all mailings
    // (resource 4), the configuration editor (3), a mailing (2).
    struct Templates {
        std::unique_ptr<qtmfc::DocTemplate> allPacks;
        std::unique_ptr<qtmfc::DocTemplate> config;
        std::unique_ptr<qtmfc::DocTemplate> pack;
        // The configuration template is the editor's own (not a plain stand-in).
        bool configEditor = false;
    };
    // Templates of plain documents, frames and views, until the windows' own exist.
    static Templates plainTemplates();

    explicit CVLPreviewApp(Templates templates = plainTemplates());
    ~CVLPreviewApp() override;

    static CVLPreviewApp* inst() noexcept;

    CMainMDIFrame& mainFrame() { return *frame_; }
    qtmfc::DocManager& docManager() { return *docs_; }
    qtmfc::DocTemplate& allPacksTemplate() const { return *docs_->templates().at(0); }
    qtmfc::DocTemplate& configTemplate() const { return *docs_->templates().at(1); }
    qtmfc::DocTemplate& packTemplate() const { return *docs_->templates().at(2); }

    bool hasConfigEditor() const noexcept { return configEditor_; }

    int openingKind() const noexcept override { return openingKind_; }
    // Sets the kind until the guard goes.
    class OpeningKindScope {
    public:
        OpeningKindScope(CVLPreviewApp& app, int kind) : app_(app), saved_(app.openingKind_) { app.openingKind_ = kind; }
        ~OpeningKindScope() { app_.openingKind_ = saved_; }
        OpeningKindScope(const OpeningKindScope&) = delete;
        OpeningKindScope& operator=(const OpeningKindScope&) = delete;

    private:
        CVLPreviewApp& app_;
        int saved_;
    };

    // A text holding ".", "/" or "\" is a file to import; any other a mailing id.
    static bool namesFile(const QString& text);
    // Opens the mailing window of an id (activating it when it is open) or imports a
    // file; null when the document refused.
    qtmfc::Document* OpenDocumentFile(const QString& text);

    // The start-up procedure found the configuration (haveCfg) or ended without one: the
    // title, the frame's mark, the window enabled, what the command line names opened
    // (the all-mailings window without a name), and the exit code of a completed start.
    void onInitCfgDone(const Cfg::Id& cfgId, bool haveCfg, const class CVLCmdInfo& cmdInfo);

    // Closes the window of the loaded mailing with this id (compared byte for byte),
    // discarding its changes; documents whose mailing is not loaded are skipped.
    void closePackDoc(const std::string& packId);
    void openPackWindow(const std::string& packId) override { OpenDocumentFile(QString::fromStdString(packId)); }
    void closePackWindow(const std::string& packId) override { closePackDoc(packId); }

    // The "new" command: a new all-mailings window showing the drafts.
    void newAllPacksWindow();
    // The "open" command: the file chooser for mailing files, then OpenDocumentFile.
    void openMailingFile();
    // The printer the program prints to (the system's default until the user chose).
    QPrinter& printer();
    // The "print setup" command: Qt's page set-up for that printer.
    void printSetup();

    StartUpRun& startUp() { return startUp_; }

    // The configuration id the command line named (UTF-8; empty when none): every
    // re-initialisation of the connections asks for it again.
    const std::string& cfgIdArg() const noexcept { return cfgIdArg_; }
    void setCfgIdArg(std::string cfgId) { cfgIdArg_ = std::move(cfgId); }

    // "Lettrove [" + the node id for users + "]".
    void updateTitle(const Cfg::Id& cfgId);
    // The About box: the program's name and version, and its link to the licences
    // beside the program.
    void showAbout();

private:
    void addCommands();

    StartUpRun startUp_;
    std::unique_ptr<QPrinter> printer_;
    CMainMDIFrame* frame_;
    std::unique_ptr<qtmfc::DocManager> docs_;
    int openingKind_ = OPENING_NONE;
    bool configEditor_;
    std::string cfgIdArg_;
};
