// The chooser of configuration nodes and the client settings dialog, driven as a user
// would: the list or the tree, the keys, the file the settings land in.
#include "preview/app/CMainMDIFrame.h"
#include "preview/app/startup/ChooseCfgDlg.h"
#include "preview/app/startup/ClientConfigDlg.h"
#include "preview/app/tests/StartUpTestSupport.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/DocManager.h"
#include "preview/qtmfc/Document.h"
#include "servicelib/commands/PartCmds.h"
#include "outside/libVLMeta/procs/InitBaseProc.h"
#include "shared/foundation/Log.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/TestWait.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace pvtest {
namespace {

// A root node and its children; the root is disabled only when no node is enabled.
ChooseCfgDlg::Entries nodes(int enabled, int disabled)
{
    // The result holds enabled + disabled entries: the root, then the children, of which the first
    // ones are disabled. With 8 and 2 the root is on, o=t0 and o=t1 are off and o=t2 to o=t8 are
    // on. With 0 and 3 the root takes one of the disabled, which leaves two for the children. The
    // root is added in any case, so the counts must add up to at least 1.
    ChooseCfgDlg::Entries entries;
    const bool rootOff = enabled == 0;
    entries.push_back({Cfg::Id("o=sales/a=acme"), "Sales", rootOff, ""});
    int offChildren = disabled - (rootOff ? 1 : 0);
    for (int i = 0; i < enabled + disabled - 1; ++i)
        entries.push_back({Cfg::Id("o=t" + std::to_string(i) + "/o=sales/a=acme"), "", offChildren-- > 0, ""});
    return entries;
}

using ChooseCfg = StartUpTest;

TEST_F(ChooseCfg, TheCountOfSelectableNodesPicksTheView)
{
    // The cases sit on both sides of each switch: no enabled node ends in a message and a cancel,
    // one is taken without asking, 2 and 7 give the list, 8 gives the tree. Only enabled nodes
    // decide: 7 and 2 make nine nodes but still a list, whose 7 rows leave out the disabled ones,
    // while the tree for 8 and 2 holds all 10.
    struct Case {
        int enabled;
        int disabled;
        int result;
        bool tree;
        int shownItems; // list rows, or tree items in all
    } const cases[] = {
        {0, 3, qtmfc::IDCANCEL, false, 0},
        {1, 3, qtmfc::IDYES, false, 0},
        {2, 0, qtmfc::IDOK, false, 2},
        {7, 2, qtmfc::IDOK, false, 7},
        {8, 0, qtmfc::IDOK, true, 8},
        {8, 2, qtmfc::IDOK, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.enabled) + " enabled, " + std::to_string(c.disabled) + " disabled");
        const ChooseCfgDlg::Entries entries = nodes(c.enabled, c.disabled);
        ChooseCfgDlg dialog(QStringLiteral("Choose Configuration"), &entries);
        bool tree = false;
        int shown = 0;
        int greyed = 0;
        // Only a dialog that is expected to show is answered.
        auto seen = std::make_shared<bool>(false);
        // In the other cases seen keeps its false, so one check on it after DoModal serves them
        // all.
        if (c.result == qtmfc::IDOK)
            seen = vltest::whenModal([&](QWidget&) {
            tree = dialog.treeCtrl()->isVisible();
            if (tree) {
                // The iterator also visits nested items, so the root and its children are both
                // counted.
                for (QTreeWidgetItemIterator it(dialog.treeCtrl()); *it; ++it) {
                    ++shown;
                    greyed += (*it)->isDisabled() ? 1 : 0;
                }
            } else {
                shown = dialog.listCtrl()->count();
            }
            dialog.accept();
        });
        // The recorded boxes add up over the whole test, so a case compares only the growth since
        // this point.
        const std::size_t boxes = prompts->shown().size();
        vltest::LogTail log;

        EXPECT_EQ(dialog.DoModal(), c.result);
        vltest::drainEvents();
        EXPECT_EQ(*seen, c.result == qtmfc::IDOK);
        EXPECT_EQ(tree, c.tree);
        EXPECT_EQ(shown, c.shownItems);
        EXPECT_EQ(greyed, c.tree ? c.disabled : 0);
        if (c.result == qtmfc::IDOK) {
            EXPECT_TRUE(log.contains("Choosing configuration node out of " + std::to_string(c.enabled) +
                                     " possibilities. " + std::to_string(c.enabled + c.disabled) +
                                     " nodes total in the tree"))
                << log.text();
        }
        // Nobody chose here, yet selIdx must point at an enabled entry; with 1 and 3 that can only
        // be the root, at index 0.
        if (c.result == qtmfc::IDYES) {
            EXPECT_FALSE(entries[dialog.selIdx()].disabled);
        }
        if (c.result == qtmfc::IDCANCEL) {
            // An assertion that stops the test, since back() on an empty list would be undefined.
            ASSERT_EQ(prompts->shown().size(), boxes + 1);
            EXPECT_EQ(prompts->shown().back().text.toStdString(), InitBaseProc::NO_NODE_AVAILABLE);
        }
    }
}

// The tree nests the nodes under their parents; the keyboard skips the greyed ones and
// chooses only with Enter after a move; a bare Enter chooses nothing.
TEST_F(ChooseCfg, KeysMoveOverDisabledNodesAndEnterChoosesOnlyAfterAMove)
{
    // Nine nodes less the one switched off next leave 8 enabled, which by the cases above is
    // enough for the tree. With 7 the list would show, and the keys below are meant for the tree.
    ChooseCfgDlg::Entries entries = nodes(9, 0);
    entries[1].disabled = true; // o=t0, the first child in the tree
    ChooseCfgDlg dialog(QStringLiteral("Choose Configuration"), &entries);
    int children = -1;
    bool openAfterBareEnter = false;
    auto seen = vltest::whenModal([&](QWidget&) {
        QTreeWidget* tree = dialog.treeCtrl();
        // A tree without exactly one top item gives -1, which tells it apart from a root that has
        // no children.
        children = tree->topLevelItemCount() == 1 ? tree->topLevelItem(0)->childCount() : -1;
        QTest::keyClick(tree, Qt::Key_Return);
        // This has to be read inside the handler, because the second Enter closes the dialog
        // before DoModal returns.
        openAfterBareEnter = dialog.isVisible();
        QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Return);
    });

    EXPECT_EQ(dialog.DoModal(), qtmfc::IDOK);
    EXPECT_TRUE(*seen);
    EXPECT_EQ(children, 8);
    EXPECT_TRUE(openAfterBareEnter);
    // From the preselected root, Down passes the greyed o=t0 and lands on o=t1.
    EXPECT_EQ(entries[dialog.selIdx()].id.str(), "o=t1/o=sales/a=acme");
    EXPECT_EQ(dialog.navMode(), ChooseCfgDlg::NAV_MOVED);
}

using ClientConfig = StartUpTest;

// Gives the client file as one string; a file that can't be opened gives an empty string, not an
// error.
std::string fileText()
{
    std::ifstream in(Proxies::cfgFilePath().string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ClientConfig, TheSettingsLandInTheClientFile)
{
    // Leading digits of a timeout count, so 12a is stored as 12 under connect, while x, an empty
    // field and 0 store nothing. Nor do 7, 5, 17, 61 and 71 in their own places, or the 25-digit
    // number, which no 64-bit integer can hold. A timeouts object left without members goes as a
    // whole, as do an empty host and a trace that is off. Members the dialog has no field for,
    // such as other, stay.
    struct Case {
        const char* name;
        std::string before; // the file; "" for none
        QString host;
        bool trace;
        QString timeouts[5];
        std::string after;
        const char* logWord;
    } const cases[] = {
        {"NewFile", "", "svc.example:1234", false, {"7", "5", "17", "61", "71"},
         "{\n    \"vlsvc_host\": \"svc.example:1234\"\n}", "created"},
        {"LeadingDigitsCount", R"({"impersonate_cfg_id": "u=bob/a=x"})", "h", true, {"12a", "x", "17", "", "0"},
         "{\n    \"impersonate_cfg_id\": \"u=bob/a=x\",\n    \"timeouts\": {\n        \"connect\": 12\n    },\n"
         "    \"trace\": true,\n    \"vlsvc_host\": \"h\"\n}",
         "updated"},
        {"DefaultsAndEmptyAddressRemoveTheirMembers",
         R"({"vlsvc_host": "old", "timeouts": {"ping": 9}, "trace": true, "other": 1})", "", false,
         {"1234567890123456789012345", "", "17", "61", "71"}, "{\n    \"other\": 1\n}", "updated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: the file is written, init takes it up, and the dialog is built last,
        // so its fields start from this case's settings. The last case checks this with the host
        // named old.
        procstest::writeClientFile(c.before);
        Proxies::inst().init("", "ann");
        // The flag is global and the second case leaves it on, so each case starts with it off.
        g_LogVerbose = false;
        ClientConfigDlg dialog(&app.mainFrame());
        QString shownHost;
        auto seen = vltest::whenModal([&](QWidget&) {
            shownHost = dialog.hostEdit()->text();
            dialog.hostEdit()->setText(c.host);
            dialog.advancedButton()->click();
            dialog.traceBox()->setChecked(c.trace);
            for (int i = 0; i < ClientConfigDlg::TIMEOUT_COUNT; ++i)
                dialog.timeoutEdit(i)->setText(c.timeouts[i]);
            dialog.connectButton()->click();
        });
        vltest::LogTail log;

        EXPECT_EQ(dialog.DoModal(), qtmfc::IDOK);
        EXPECT_TRUE(*seen);
        // The text is compared whole, so the indentation, the order of the members and the lack of
        // a final newline are part of what is expected.
        EXPECT_EQ(fileText(), c.after);
        EXPECT_EQ(g_LogVerbose, c.trace);
        EXPECT_TRUE(log.contains(std::string("VLSvc host dialog ") + c.logWord + " cfg in " +
                                 Proxies::cfgFilePath().string() + ", new data: "))
            << log.text();
        if (c.before.find("\"old\"") != std::string::npos) {
            EXPECT_EQ(shownHost.toStdString(), "old");
        }
    }
    // The new settings are in force.
    EXPECT_EQ(Proxies::inst().svcHost(), std::nullopt);
}

// Saved while connected to a database: every window closes, the configuration is found
// again, and the all-mailings window opens.
TEST_F(ClientConfig, SavingWhileConnectedFindsTheConfigurationAgain)
{
    vltest::SvcFixtureStub svc(R"({"nodes": {"u=ann/o=sales/a=acme": {"app": {"m": 0}}}})");
    useService(svc.address());
    app.setCfgIdArg("u=ann/o=sales/a=acme");
    ASSERT_TRUE(runInitCfg());
    ASSERT_TRUE(Proxies::inst().hasDBProxy());
    app.OpenDocumentFile(QStringLiteral("M1"));
    // The all-packs windows are closed first, so that the single one awaited below must have been
    // opened by the save.
    for (qtmfc::Document* doc : app.docManager().documents(app.allPacksTemplate()))
        app.docManager().frameOf(*doc)->closeFrame();
    vltest::drainEvents();

    ClientConfigDlg dialog(&app.mainFrame());
    auto seen = vltest::whenModal([&](QWidget&) { dialog.connectButton()->click(); });
    EXPECT_EQ(dialog.DoModal(), qtmfc::IDOK);
    EXPECT_TRUE(*seen);
    // The window may open after DoModal has returned, so the count is polled and not read once.
    ASSERT_TRUE(vltest::waitUntil([&] { return app.docManager().documents(app.allPacksTemplate()).size() == 1; }));
    EXPECT_TRUE(app.docManager().documents(app.packTemplate()).empty());
    // One request comes from runInitCfg and the other from the save; a count of 1 would mean the
    // configuration was not looked up again.
    EXPECT_EQ(countOf(svc, Ipc::GetAppCfg::TAG), 2);
}

// A long host name with its port shows whole, and each timeout says it counts seconds.
TEST_F(ClientConfig, TheAddressFitsALongNameAndEachTimeoutNamesItsUnit)
{
    procstest::writeClientFile("");
    Proxies::inst().init("", "ann");
    ClientConfigDlg dialog(&app.mainFrame());
    const QString address = QStringLiteral("vlservice-01.branch-office.example.com:45677");
    int hostWidth = 0;
    int addressWidth = 0;
    std::vector<std::string> units;
    auto seen = vltest::whenModal([&](QWidget&) {
        dialog.hostEdit()->setText(address);
        hostWidth = dialog.hostEdit()->contentsRect().width();
        addressWidth = dialog.hostEdit()->fontMetrics().horizontalAdvance(address);
        dialog.advancedButton()->click();
        // Showing the advanced part changes the layout, and geometry read before the pending
        // events have run could still be the old one.
        vltest::drainEvents();
        for (int i = 0; i < ClientConfigDlg::TIMEOUT_COUNT; ++i) {
            const QRect field = dialog.timeoutEdit(i)->geometry();
            std::string unit;
            for (QLabel* label : dialog.timeoutEdit(i)->parentWidget()->findChildren<QLabel*>()) {
                const QRect at = label->geometry();
                // A label belongs to a field when it starts at or beyond the field's right edge
                // and its vertical centre lies within the field's height. This leaves out captions
                // to the left and the labels of other rows.
                if (at.left() >= field.right() && at.center().y() >= field.top() && at.center().y() <= field.bottom())
                    unit = label->text().toStdString();
            }
            units.push_back(unit);
        }
        dialog.reject();
    });
    dialog.DoModal();
    EXPECT_TRUE(*seen);
    // The text must fit with 8 pixels to spare, since a line edit does not draw right up to the
    // edges of its contents rectangle.
    EXPECT_GE(hostWidth, addressWidth + 8);
    // A field with no label beside it has added an empty string, so a mismatch shows which one
    // lacks its unit.
    EXPECT_EQ(units, std::vector<std::string>(ClientConfigDlg::TIMEOUT_COUNT, "seconds"));
}

TEST_F(ClientConfig, AFailedSaveIsToldAndChangesNothing)
{
    // A folder in the client file's place: nothing can be renamed over it, root or not.
    procstest::writeClientFile("");
    // The inner folder keeps the outer one from being empty, and its survival shows that the
    // failed save removed nothing.
    const boost::filesystem::path inside = Proxies::cfgFilePath() / "kept";
    boost::filesystem::create_directories(inside);
    Proxies::inst().init("", "ann");
    ClientConfigDlg dialog(&app.mainFrame());
    auto seen = vltest::whenModal([&](QWidget&) {
        dialog.hostEdit()->setText(QStringLiteral("127.0.0.1:9"));
        dialog.connectButton()->click();
    });

    // Connect was clicked, yet a failed save ends in IDCANCEL, so a caller can tell it from a save
    // that worked.
    EXPECT_EQ(dialog.DoModal(), qtmfc::IDCANCEL);
    EXPECT_TRUE(*seen);
    EXPECT_TRUE(boost::filesystem::is_directory(inside));
    // An address that could not be written must not come into force either.
    EXPECT_EQ(Proxies::inst().svcHost(), std::nullopt);
    ASSERT_FALSE(prompts->shown().empty());
    EXPECT_EQ(prompts->shown().back().text.toStdString(),
              "Failed to save configuration file\n" + Proxies::cfgFilePath().string());
    EXPECT_EQ(prompts->shown().back().buttons, qtmfc::PromptButtons::Ok);
    // The folder is not empty, so it takes a recursive removal; a plain remove would throw.
    boost::filesystem::remove_all(Proxies::cfgFilePath());
}

} // namespace
} // namespace pvtest
