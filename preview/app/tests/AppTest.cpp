// The application object over the real main window: which template a name opens in,
// that an open mailing is activated and never opened twice, the opening kind the
// documents see, the titles, the about box and the program's icon and desktop entry.
#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLCmdInfo.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/app/LoadedPack.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/qtmfc/Document.h"
#include "preview/qtmfc/TabGroups.h"
#include "preview/qtmfc/View.h"
#include "tests/support/gui/GuiWait.h"
#include "generated/Version.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QTabWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A mailing document that records what it was opened with and what the application was
// opening meanwhile; a name beginning with "bad" throws, "refuse" is refused.
struct Opened {
    QString name;
    // The application's openingKind(), read while the document was being opened.
    int kind;
};
// Global because the template's factory makes the documents and the tests have no other hold on
// them; the fixture clears it.
std::vector<Opened> g_opened;

// Not cleared by the fixture: the test that reads it clears it itself.
std::vector<QString> g_discarded;

// A name beginning with "unloaded" stands for a mailing that is not loaded.
class TestPackDoc : public qtmfc::Document, public LoadedPack {
public:
    // The document's name serves as the mailing's id, so a test picks the id simply by the name it
    // opens.
    std::optional<std::string> loadedPackId() const override
    {
        if (pathName().startsWith(QStringLiteral("unloaded")))
            return std::nullopt;
        return pathName().toStdString();
    }
    void discardChanges() override { g_discarded.push_back(pathName()); }

    bool onOpenDocument(const QString& name) override
    {
        // Recorded before the name is judged, so openings that throw or are refused are counted
        // too.
        g_opened.push_back({name, CVLPreviewApp::inst()->openingKind()});
        if (name.startsWith(QStringLiteral("bad")))
            throw std::runtime_error("cannot load");
        if (name == QStringLiteral("refuse"))
            return false;
        return Document::onOpenDocument(name);
    }
};

// The plain templates with the mailing one replaced: it keeps a real frame and view, but its
// documents are the recording ones above.
CVLPreviewApp::Templates testTemplates()
{
    CVLPreviewApp::Templates templates = CVLPreviewApp::plainTemplates();
    templates.pack = std::make_unique<qtmfc::DocTemplate>(
        2, [] { return std::make_unique<TestPackDoc>(); }, [] { return std::make_unique<qtmfc::ChildFrame>(); },
        [](qtmfc::Document& doc) { return std::make_unique<qtmfc::View>(doc); });
    return templates;
}

class PreviewApp : public testing::Test {
protected:
    // Members are initialised before this body runs, so the application exists already and
    // anything opened while it was built is not counted.
    PreviewApp() { g_opened.clear(); }
    CVLPreviewApp app{testTemplates()};
};

// The mailing template, resource id 2, comes last of the three.
TEST_F(PreviewApp, TemplatesKeepTheirOrder)
{
    const auto& templates = app.docManager().templates();
    ASSERT_EQ(templates.size(), 3u);
    EXPECT_EQ(templates[0]->resourceId(), 4);
    EXPECT_EQ(templates[1]->resourceId(), 3);
    EXPECT_EQ(templates[2]->resourceId(), 2);
    EXPECT_EQ(app.mainWindow(), &app.mainFrame());
}

// A plain id such as "M123" stays as given, while a name with a dot or a separator becomes an
// absolute, cleaned path: "/home/ann/../ann/y" opens as "/home/ann/y". In "dir\x" the backslash
// marks the name as a file but is kept as an ordinary character, so the result is one name under
// the current directory.
TEST_F(PreviewApp, NamesOpenAsMailingIdsOrFiles)
{
    // Taken at run time, so the expected paths hold wherever the test is started.
    const QString cwd = QDir::currentPath();
    struct Case {
        QString given;
        QString opened; // the document's name
    } const cases[] = {
        {"M123", "M123"},
        {"abc-def_9", "abc-def_9"},
        {"x.vlm", cwd + "/x.vlm"},
        {"/home/ann/x.vlm", "/home/ann/x.vlm"},
        {"dir\\x", cwd + "/dir\\x"},
        {"/home/ann/../ann/y", "/home/ann/y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        // Emptied for each case, so that a size of 1 below proves exactly one opening for this
        // name.
        g_opened.clear();
        qtmfc::Document* doc = app.OpenDocumentFile(c.given);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->docTemplate(), &app.packTemplate());
        EXPECT_EQ(doc->pathName(), c.opened);
        ASSERT_EQ(g_opened.size(), 1u);
        EXPECT_EQ(g_opened[0].kind, CVLPreviewApp::OPENING_DOCUMENT);
        // The kind applies only during the opening and is back to none once the call has returned.
        EXPECT_EQ(app.openingKind(), CVLPreviewApp::OPENING_NONE);
    }
}

TEST_F(PreviewApp, AnOpenMailingIsActivatedNotOpenedTwice)
{
    qtmfc::Document* first = app.OpenDocumentFile(QStringLiteral("M1"));
    qtmfc::Document* second = app.OpenDocumentFile(QStringLiteral("M2"));
    ASSERT_TRUE(first && second && first != second);
    auto& groups = app.mainFrame().tabGroups();
    EXPECT_EQ(groups.activeFrame(), app.docManager().frameOf(*second));

    // Asking for M1 again gives the same document and brings its frame to the front. The two
    // counts below show that no third document was made and that onOpenDocument did not run again.
    EXPECT_EQ(app.OpenDocumentFile(QStringLiteral("M1")), first);
    EXPECT_EQ(groups.activeFrame(), app.docManager().frameOf(*first));
    EXPECT_EQ(app.docManager().documents(app.packTemplate()).size(), 2u);
    EXPECT_EQ(g_opened.size(), 2u);

    // The same file by another spelling is the open one too.
    qtmfc::Document* file = app.OpenDocumentFile(QStringLiteral("/tmp/a.vlm"));
    EXPECT_EQ(app.OpenDocumentFile(QStringLiteral("/tmp/./a.vlm")), file);
}

TEST_F(PreviewApp, TheOpeningKindIsRestoredOnEveryExit)
{
    // A kind other than OPENING_NONE is set around the calls, so that restoring the former value
    // can be told from merely resetting to none.
    const CVLPreviewApp::OpeningKindScope outer(app, CVLPreviewApp::OPENING_ALL_PACKS);
    EXPECT_THROW(app.OpenDocumentFile(QStringLiteral("badId")), std::runtime_error);
    EXPECT_EQ(app.openingKind(), CVLPreviewApp::OPENING_ALL_PACKS);
    EXPECT_EQ(app.OpenDocumentFile(QStringLiteral("refuse")), nullptr);
    EXPECT_EQ(app.openingKind(), CVLPreviewApp::OPENING_ALL_PACKS);
    // Both failed attempts were recorded, yet neither document stays in the template.
    ASSERT_EQ(g_opened.size(), 2u);
    EXPECT_EQ(g_opened[0].kind, CVLPreviewApp::OPENING_DOCUMENT);
    EXPECT_TRUE(app.docManager().documents(app.packTemplate()).empty());
}

TEST_F(PreviewApp, ClosingAMailingWindowByIdMatchesLoadedMailingsExactly)
{
    g_discarded.clear();
    // Three windows, of which the last has no loaded id although its name is a possible one.
    for (const char* id : {"M1", "M2", "unloadedM2"})
        app.OpenDocumentFile(QString::fromLatin1(id));
    app.closePackDoc("m2");       // ids are compared byte for byte
    app.closePackDoc("unloadedM2"); // not loaded: skipped
    EXPECT_TRUE(g_discarded.empty());
    app.closePackDoc("M2");
    // Lets pending events run first, so that a window whose closing is deferred is gone before the
    // rest are counted.
    vltest::drainEvents();
    EXPECT_EQ(g_discarded, std::vector<QString>{QStringLiteral("M2")});
    std::vector<QString> left;
    for (qtmfc::Document* doc : app.docManager().documents(app.packTemplate()))
        left.push_back(doc->pathName());
    // Only the exact match went; the near misses kept their windows, and their changes were not
    // discarded.
    EXPECT_EQ(left, (std::vector<QString>{QStringLiteral("M1"), QStringLiteral("unloadedM2")}));
}

TEST_F(PreviewApp, TheTitleShowsTheNodeForUsers)
{
    // Before a node is known the brackets are there but empty.
    EXPECT_EQ(app.mainFrame().windowTitle(), QStringLiteral("Lettrove []"));
    app.updateTitle(Cfg::Id("u=ann/o=sales/a=acme", false));
    EXPECT_EQ(app.mainFrame().windowTitle(), QStringLiteral("Lettrove [ann, sales, acme]"));

    // With a window open the caption names it first, the active one.
    app.newAllPacksWindow();
    EXPECT_EQ(app.mainFrame().windowTitle(), QStringLiteral("All Mailings - Lettrove [ann, sales, acme]"));
    app.OpenDocumentFile(QStringLiteral("M1"));
    EXPECT_EQ(app.mainFrame().windowTitle(), QStringLiteral("M1 - Lettrove [ann, sales, acme]"));
    // Changing the node while a window is open replaces only the part in brackets; the active
    // window's name stays in front.
    app.updateTitle(Cfg::Id("u=ann/o=east/a=acme", false));
    EXPECT_EQ(app.mainFrame().windowTitle(), QStringLiteral("M1 - Lettrove [ann, east, acme]"));
    ASSERT_TRUE(app.mainFrame().closeAllDocuments());
    // With no window left, the caption falls back to the program's title and the latest node.
    EXPECT_EQ(app.mainFrame().windowTitle(), QStringLiteral("Lettrove [ann, east, acme]"));
}

// What the tab and the "Windows..." dialog call each kind of document.
TEST_F(PreviewApp, DocumentsAreTitledInTheirTabsAndTheWindowsList)
{
    app.newAllPacksWindow();
    app.docManager().openDocument(app.configTemplate(), QString());
    app.OpenDocumentFile(QStringLiteral("M1"));
    // In the order of opening, which both the tabs and the list are expected to keep.
    const std::vector<std::string> expected{"All Mailings", "Configuration", "M1"};

    auto* tabs = app.mainFrame().findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    std::vector<std::string> tabTexts;
    for (int i = 0; i < tabs->count(); ++i)
        tabTexts.push_back(tabs->tabText(i).toStdString());
    EXPECT_EQ(tabTexts, expected);

    std::vector<std::string> listed;
    // Installed before the dialog is shown, because showWindowsDialog does not return while the
    // dialog is up; the handler has to end it with reject() or the test would hang.
    auto seen = vltest::whenModal([&](QWidget& modal) {
        auto* list = modal.findChild<QListWidget*>();
        // Without a list widget nothing is collected, and the comparison below fails instead of
        // the test crashing.
        for (int row = 0; list && row < list->count(); ++row)
            listed.push_back(list->item(row)->text().toStdString());
        dynamic_cast<QDialog&>(modal).reject();
    });
    app.mainFrame().showWindowsDialog();
    // Proves that a modal dialog did appear and the handler ran.
    EXPECT_TRUE(*seen);
    EXPECT_EQ(listed, expected);
}

TEST_F(PreviewApp, TheAboutBoxNamesTheVersionAndTheIconIsSet)
{
    EXPECT_FALSE(app.mainFrame().windowIcon().isNull());
    std::string caption;
    std::vector<std::string> texts;
    // The box is examined while it is open, and its texts are copied out because the labels may be
    // gone once showAbout returns.
    auto seen = vltest::whenModal([&](QWidget& modal) {
        caption = modal.windowTitle().toStdString();
        for (QLabel* label : modal.findChildren<QLabel*>())
            texts.push_back(label->text().toStdString());
        EXPECT_FALSE(modal.windowIcon().isNull());
        dynamic_cast<QDialog&>(modal).reject();
    });
    app.showAbout();
    EXPECT_TRUE(*seen);
    EXPECT_EQ(caption, "About Lettrove");
    // The version may stand in any label and have other text around it; on failure all the texts
    // are printed.
    const bool versioned = std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
        return text.find(std::string("Version ") + VL_PRODUCT_VERSION) != std::string::npos;
    });
    EXPECT_TRUE(versioned) << testing::PrintToString(texts);
}

// The desktop entry beside the program names a program and an icon that are there.
TEST(PreviewDesktopEntry, NamesTheProgramAndTheIconBesideIt)
{
    const QDir dir(QStringLiteral(VL_PREVIEW_DIR));
    QFile file(dir.filePath(QStringLiteral("vlpreview.desktop")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    std::map<std::string, std::string> keys;
    std::string group;
    while (!file.atEnd()) {
        const std::string line = file.readLine().trimmed().toStdString();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            group = line;
            continue;
        }
        // Split at the first '=', so a value may contain further ones. Every line that is not
        // blank, a comment or a group heading must have one.
        const std::size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        // Keys of other groups are passed over, since they may repeat names such as "Name" and
        // would overwrite these.
        if (group == "[Desktop Entry]")
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Lettrove");
    EXPECT_EQ(keys["Categories"], "Office;");
    // The program is the part before the first space, leaving out arguments. Without a space
    // find() gives npos and substr takes the whole value.
    const std::string exec = keys["Exec"].substr(0, keys["Exec"].find(' '));
    EXPECT_TRUE(QFileInfo(dir.filePath(QString::fromStdString(exec))).isExecutable()) << exec;
    // The entry gives the icon without its extension, so ".png" is added to find the file.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QString::fromStdString(keys["Icon"] + ".png")))) << keys["Icon"];
}

// The first case shows that "-cfg" takes the next parameter as its value, so only M9 is opened,
// and no list of all mailings beside it. Without parameters that list is opened instead. In the
// third case a file is opened although there is no configuration, and the window is marked
// accordingly.
TEST(PreviewAppStart, ACompletedStartEnablesTheWindowAndOpensWhatTheCommandLineNames)
{
    struct Case {
        std::vector<std::string> params;
        bool haveCfg;
        std::size_t allPacks; // documents of the first template afterwards
        std::size_t packs;
    } const cases[] = {
        {{"-cfg", "u=ann/o=sales/a=acme", "M9"}, true, 0, 1},
        {{}, true, 1, 0},
        {{"/tmp/in.vlm"}, false, 0, 1},
    };
    for (const Case& c : cases) {
        CVLPreviewApp fresh{testTemplates()};
        CVLCmdInfo info;
        info.parse(c.params);
        // Disabled first, so that the check below shows that the completed start enabled it.
        fresh.mainFrame().setEnabled(false);
        // The exit code is 1 until the start completes and 0 afterwards, so a program that ends
        // before that reports failure.
        EXPECT_EQ(fresh.exitCode(), 1);
        fresh.onInitCfgDone(Cfg::Id("u=ann/o=sales/a=acme", false), c.haveCfg, info);
        EXPECT_TRUE(fresh.mainFrame().isEnabled());
        EXPECT_EQ(fresh.mainFrame().noUserCfg(), !c.haveCfg);
        EXPECT_EQ(fresh.mainFrame().appTitle(), QStringLiteral("Lettrove [ann, sales, acme]"));
        EXPECT_EQ(fresh.docManager().documents(fresh.allPacksTemplate()).size(), c.allPacks);
        EXPECT_EQ(fresh.docManager().documents(fresh.packTemplate()).size(), c.packs);
        EXPECT_EQ(fresh.exitCode(), 0);
    }
}

TEST_F(PreviewApp, DroppedLocalFilesAreOpenedOnceTheStartCompleted)
{
    QMimeData data;
    // One local file and one web address: only the file may be opened, hence the single entry
    // expected at the end.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/drop.vlm")), QUrl(QStringLiteral("https://x.test/a"))});
    // The same data is refused before the start has completed, and nothing is opened; after
    // onInitCfgDone it is accepted.
    EXPECT_FALSE(app.mainFrame().takeDropped(data));
    EXPECT_TRUE(g_opened.empty());
    app.onInitCfgDone(Cfg::Id("u=ann/o=sales/a=acme", false), true, CVLCmdInfo());

    EXPECT_TRUE(app.mainFrame().takeDropped(data));
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0].name, QStringLiteral("/tmp/drop.vlm"));
}

} // namespace
