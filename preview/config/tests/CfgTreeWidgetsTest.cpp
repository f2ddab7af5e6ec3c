// The destination chooser over a small tree and the list that highlights a search text,
// checked on their items and on rendered images; with VL_SCREENSHOT_DIR set the screen
// tests save e10-destination-chooser.png and e10-highlight-list.png.
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/widgets/ChooseDestinationNodeDlg.h"
#include "preview/config/widgets/HighlightSplit.h"
#include "preview/config/widgets/ListBoxHS.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScreenShots.h"

#include <QImage>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using cfgtreetest::addChild;
using cfgtreetest::makeRoot;

// Each expected piece is a start, a length and whether it matched. The pieces follow one another
// without gaps, so their lengths add up to the line's: 5 + 9 + 5 + 5 = 24 for the first row.
TEST(HighlightSplit, EveryOccurrenceIsAPieceOfItsOwn)
{
    using P = HighlightPiece;
    struct Case {
        QString line;
        QString search;
        std::vector<HighlightPiece> pieces;
    };
    for (const Case& c : {
             // The search texts are upper case while the lines mix cases, so "sales" and "Sales"
             // both have to match "SALES". Adjacent matches stay separate ("abab" gives two
             // pieces), and the search goes on behind a match: in "aaa" the pair at 0 is taken and
             // the overlapping one at 1 is not. An empty search leaves the line as one plain
             // piece, and an empty line gives no pieces.
             Case{"sales, acme - Sales team", "SALES", {P{0, 5, true}, P{5, 9, false}, P{14, 5, true}, P{19, 5, false}}},
             Case{"abab", "AB", {P{0, 2, true}, P{2, 2, true}}},
             Case{"aaa", "AA", {P{0, 2, true}, P{2, 1, false}}},
             Case{"nothing here", "X", {P{0, 12, false}}},
             Case{"plain", "", {P{0, 5, false}}},
             Case{"", "A", {}},
             // Upper-casing the sharp s makes the line longer: found ignoring case instead.
             Case{QString::fromUtf8("Stra\xc3\x9f" "e Ost"), "OST", {P{0, 7, false}, P{7, 3, true}}},
         }) {
        EXPECT_EQ(splitHighlights(c.line, c.search), c.pieces) << c.line.toStdString();
    }
}

// The runs of the highlight colour along one pixel row of an image.
int highlightRuns(const QImage& image, int y, QColor highlight)
{
    // A run is counted at its first pixel, when the pixel before it was not the highlight colour.
    // Pixels on, on, off, on therefore give 2. Two highlighted pieces that touch would count as
    // one run.
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < image.width(); ++x) {
        // The comparison is exact, so a glyph or blended pixel inside a highlighted piece ends the
        // run and starts another one after it.
        const bool on = image.pixelColor(x, y) == highlight;
        if (on && !inRun)
            ++runs;
        inRun = on;
    }
    return runs;
}

TEST(ListBoxHS, HighlightsEveryMatchOfUnselectedRowsOnly)
{
    // Declared before the list because setSearchText gets its address; locals are destroyed in
    // reverse order, so the text outlives the list.
    const QString search = QStringLiteral("ACME");
    ListBoxHS list;
    list.addItems({"acme, ACME - twice acme here", "sales, acme - once", "nothing", "acme selected acme"});
    list.setSearchText(&search);
    list.resize(420, 120);
    list.show();
    // The selected row holds two matches of its own, so the image shows whether selection or
    // highlighting wins there.
    list.setCurrentRow(3);
    ASSERT_TRUE(vltest::waitUntil([&] { return list.isVisible(); }));
    EXPECT_EQ(list.visualItemRect(list.item(0)).height(), list.fontMetrics().height() + 2);
    // The viewport is grabbed rather than the whole list because visualItemRect gives viewport
    // coordinates. Its y values can then be used on the image directly, as long as one logical
    // pixel is one image pixel.
    const QImage image = list.viewport()->grab().toImage();
    const QColor highlight = list.palette().color(QPalette::Highlight);
    const QColor base = list.palette().color(QPalette::Base);
    std::map<int, int> runsByRow;
    for (int row = 0; row < list.count(); ++row) {
        const QRect rect = list.visualItemRect(list.item(row));
        // Sampled one pixel below the item's top and not through its middle, where letters would
        // break up the runs and raise the count.
        runsByRow[row] = highlightRuns(image, rect.top() + 1, highlight);
    }
    // Row 0 has "acme", "ACME" and "acme" with plain text between them, hence three runs; row 1
    // has one match and row 2 none.
    EXPECT_EQ(runsByRow[0], 3);
    EXPECT_EQ(runsByRow[1], 1);
    EXPECT_EQ(runsByRow[2], 0);
    // The selected row is the selection colour end to end: no highlighted pieces on base.
    const QRect selected = list.visualItemRect(list.item(3));
    EXPECT_EQ(runsByRow[3], 1);
    // A single run could still cover just part of the row, so each pixel across it is also checked
    // not to be the base colour.
    for (int x = 0; x < selected.width(); ++x)
        ASSERT_NE(image.pixelColor(x, selected.top() + 1), base) << "x " << x;

    // Without a search text nothing is highlighted.
    list.setSearchText(nullptr);
    // The selection has to go as well, since a selected row is painted in the same colour the runs
    // are counted by. The focus check further down also starts from an empty selection.
    list.setCurrentRow(-1);
    list.clearSelection();
    const QImage plain = list.viewport()->grab().toImage();
    EXPECT_EQ(highlightRuns(plain, list.visualItemRect(list.item(0)).top() + 1, highlight), 0);

    // Focus with nothing selected selects the first line.
    ASSERT_TRUE(list.selectedItems().isEmpty());
    // A widget reports focus only while its window is the active one, so the window is activated
    // first.
    list.activateWindow();
    list.setFocus();
    ASSERT_TRUE(vltest::waitUntil([&] { return list.hasFocus(); }));
    ASSERT_EQ(list.selectedItems().size(), 1);
    EXPECT_EQ(list.row(list.selectedItems().front()), 0);
}

// root - acme - sales (ann, bob), legal (o=x/...), gone (erased) ; beta (skipped) - carol;
// gamma (disabled).
class DestinationChooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The raw pointers refer to nodes owned through root and hold as long as the fixture keeps
        // it. The erased node is named by neither predicate in open(), so its absence from the
        // chooser is the dialog's own doing.
        root = makeRoot();
        acme = &addChild(*root, "a=acme");
        sales = &addChild(*acme, "o=sales/a=acme");
        addChild(*sales, "u=ann/o=sales/a=acme");
        addChild(*sales, "u=bob/o=sales/a=acme");
        legal = &addChild(*acme, "o=legal/a=acme");
        addChild(*legal, "o=x/o=legal/a=acme");
        addChild(*legal, "u=lee/o=legal/a=acme");
        gone = &addChild(*acme, "o=gone/a=acme");
        addChild(*gone, "u=gus/o=gone/a=acme");
        gone->markErased();
        beta = &addChild(*root, "a=beta");
        addChild(*beta, "u=carol/a=beta");
        gamma = &addChild(*root, "a=gamma");
    }
    std::unique_ptr<ChooseDestinationNodeDlg> open(CfgPartInfI& from)
    {
        // The first predicate picks nodes to leave out, the second those to show disabled. Both
        // capture the fixture, so a dialog must not outlive the test that opened it.
        return std::make_unique<ChooseDestinationNodeDlg>(
            from, nullptr, [this](CfgPartInfNode& n) { return &n == beta; },
            [this](CfgPartInfNode& n) { return &n == gamma || &n == legal; });
    }
    static std::map<QString, QTreeWidgetItem*> itemsByText(QTreeWidget& tree)
    {
        std::map<QString, QTreeWidgetItem*> items;
        // The iterator walks items at every depth, including those under collapsed parents. Items
        // are keyed by text, so two with the same text would collapse into one and lower the count
        // that is checked later.
        for (QTreeWidgetItemIterator it(&tree); *it; ++it)
            items[(*it)->text(0)] = *it;
        return items;
    }
    static void click(QTreeWidget& tree, QTreeWidgetItem* item)
    {
        // Mouse events of an item view arrive at its viewport, and visualItemRect is in the
        // viewport's coordinates. The item's parents must be expanded, otherwise there is no
        // rectangle to click.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(item).center());
    }

    std::shared_ptr<CfgPartInfNode> root;
    CfgPartInfNode *acme, *sales, *legal, *gone, *beta, *gamma;
};

TEST_F(DestinationChooser, OffersTheNodesBelowTheRootAsThePredicatesSay)
{
    // The root given as one of its part items stands for its node.
    for (CfgPartInfI* from : {static_cast<CfgPartInfI*>(root.get()), static_cast<CfgPartInfI*>(root->presets.get())}) {
        auto dlg = open(*from);
        EXPECT_EQ(dlg->objectName(), QStringLiteral("257"));
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Select Preset Destination"));
        QTreeWidget& tree = *dlg->tree();
        EXPECT_EQ(tree.objectName(), QStringLiteral("1547"));
        ASSERT_EQ(tree.topLevelItemCount(), 2);
        EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("acme"));
        EXPECT_EQ(tree.topLevelItem(1)->text(0), QStringLiteral("gamma"));
        struct Row {
            QString text;
            bool disabled;
            std::optional<bool> expanded; // none for a leaf
        };
        const auto items = itemsByText(tree);
        for (const Row& row : {
                 Row{"acme", false, true},
                 Row{"sales, acme", false, false}, // only users below
                 Row{"ann, sales, acme", false, std::nullopt},
                 Row{"legal, acme", true, true},   // a unit among its children
                 Row{"x, legal, acme", false, std::nullopt},
                 Row{"gamma", true, std::nullopt},
             }) {
            SCOPED_TRACE(row.text.toStdString());
            const auto found = items.find(row.text);
            ASSERT_NE(found, items.end());
            EXPECT_EQ(ChooseDestinationNodeDlg::isDisabledItem(*found->second), row.disabled);
            // Leaves carry no expectation, since being expanded means nothing without children.
            if (row.expanded) {
                EXPECT_EQ(found->second->isExpanded(), *row.expanded);
            }
        }
        // Left out: the erased node, the skipped one and their subtrees, and the root.
        EXPECT_EQ(items.size(), 8u);
        // The eight items are acme, sales, ann, bob, legal, x, lee and gamma; the names below are
        // looked up one by one so that a failure tells which of them slipped in.
        for (const char* absent : {"gone, acme", "gus, gone, acme", "beta", "carol, beta", ""})
            EXPECT_EQ(items.count(QString::fromLatin1(absent)), 0u) << absent;
        // Siblings are sorted: legal before sales although made after it.
        EXPECT_EQ(tree.topLevelItem(0)->child(0)->text(0), QStringLiteral("legal, acme"));
    }
}

TEST_F(DestinationChooser, AChoiceEndsWithOkADisabledNodeCannotBeChosen)
{
    auto dlg = open(*root);
    dlg->show();
    ASSERT_TRUE(vltest::waitUntil([&] { return dlg->isVisible(); }));
    QTreeWidget& tree = *dlg->tree();
    const auto items = itemsByText(tree);
    click(tree, items.at("gamma"));
    click(tree, items.at("legal, acme"));
    // Pending events are handled before checking, so that a choice arriving late would still be
    // noticed.
    vltest::drainEvents();
    EXPECT_TRUE(tree.selectedItems().isEmpty());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->chosen(), nullptr);

    // A child of a disabled node can be chosen.
    click(tree, items.at("x, legal, acme"));
    // One click is enough: it closes the dialog with Accepted, without a separate OK. The node x
    // was the first child added to legal, hence children.front().
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->chosen(), legal->children.front().get());
}

using CfgTreeScreens = DestinationChooser;

TEST_F(CfgTreeScreens, DestinationChooser)
{
    auto dlg = open(*root);
    dlg->move(80, 80);
    dlg->show();
    ASSERT_TRUE(vltest::waitUntil([&] { return dlg->isVisible(); }));
    vltest::drainEvents();
    vltest::saveWindowsShot({dlg.get()}, "e10-destination-chooser.png");
}

TEST_F(CfgTreeScreens, HighlightList)
{
    const QString search = QStringLiteral("SALES");
    QWidget window;
    window.setWindowTitle(QStringLiteral("Find Configuration Node"));
    auto* list = new ListBoxHS(&window);
    list->setGeometry(8, 8, 384, 140);
    list->addItems({"acme - Acme Ltd", "sales, acme - Sales and after-sales", "ann, sales, acme - ann@example.com",
                    "legal, acme - Legal", "bob, sales, acme - bob@example.com"});
    list->setSearchText(&search);
    // The selected row has no "SALES" in it, so the picture shows the selection beside the
    // highlighted pieces of rows 1, 2 and 4.
    list->setCurrentRow(3);
    // The list's 384 by 140 plus a margin of 8 on each side gives 400 by 156.
    window.resize(400, 156);
    window.move(80, 80);
    window.show();
    ASSERT_TRUE(vltest::waitUntil([&] { return window.isVisible(); }));
    vltest::drainEvents();
    vltest::saveWindowsShot({&window}, "e10-highlight-list.png");
}

} // namespace
