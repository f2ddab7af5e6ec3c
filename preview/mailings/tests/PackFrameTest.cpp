/*
 * Tests the mailing window's frame, its splitters, bars and command routing, and the texts of its
 * status panes. Small fake views stand in for the letters list, the documents list and the page
 * preview, so a test sets what the frame will read, such as column widths or a wanted height, and
 * then checks pane sizes, check marks or the commands that ran. The fixture gives the frame two
 * factories for the page and documents views, adds the letters view itself and shows the window
 * before each test. Commands are looked up through the frame's handlers, so the tests see the same
 * route to view or document that the program uses. The status texts are tested without a window.
 */
#include "preview/mailings/CPackFrame.h"
#include "preview/mailings/CPackOptsPane.h"
#include "preview/mailings/CPackViewSplitterBase.h"
#include "preview/mailings/PackStatusTexts.h"
#include "preview/qtmfc/Document.h"
#include "preview/qtmfc/View.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStatusBar>
#include <QToolBar>

#include <vector>

namespace {

// The letters list as the frame sees it: its column widths and its commands.
class FakeLetters : public qtmfc::View, public PackLettersViewI {
public:
    using qtmfc::View::View;
    CVLLetter* currentLetter() override { return nullptr; }
    bool selectLetterNumber(long) override { return false; }
    std::vector<int> columnWidths() const override { return widths; }
    std::vector<int> widths;
};

// The documents list reduced to the height it asks for; a test sets it before double-clicking the
// bar, and the default 0 keeps the pane closed.
class FakeDocs : public qtmfc::View, public PackDocsViewI {
public:
    using qtmfc::View::View;
    int wantedHeight() const override { return wanted; }
    int wanted = 0;
};

class FakePage : public qtmfc::View, public PackPageViewI {
public:
    using qtmfc::View::View;
    // Nothing to drop here, since the fake holds no page.
    void dropPage() override {}
};

class PackFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first factory makes the page preview, the second the documents list. Each keeps a
        // raw pointer before giving its view away, so the tests can reach views they do not own.
        frame = std::make_unique<CPackFrame>(
            [this](qtmfc::Document& doc) {
                auto made = std::make_unique<FakePage>(doc);
                page = made.get();
                return made;
            },
            [this](qtmfc::Document& doc) {
                auto made = std::make_unique<FakeDocs>(doc);
                docs = made.get();
                return made;
            });
        // Handed to the frame by setView; the fixture keeps the pointer only for access and never
        // deletes it.
        letters = new FakeLetters(doc);
        frame->setView(letters);
        frame->resize(900, 700);
        frame->show();
        // Pane sizes are read right after SetUp, so the show and resize events have to be handled
        // first.
        QApplication::processEvents();
    }

    // The frame's own route: what the program's router asks of it.
    qtmfc::CommandUI update(int id)
    {
        qtmfc::CommandUI ui;
        ui.id = id;
        // An id without a handler leaves the state at its defaults, which is how a test sees that
        // nobody answered for the command.
        if (const auto* handler = frame->updateHandler(id))
            (*handler)(ui);
        return ui;
    }
    void run(int id)
    {
        // A failed ASSERT leaves only this helper, not the calling test, but it does keep the
        // missing handler from being dereferenced.
        ASSERT_TRUE(frame->commandHandler(id)) << id;
        (*frame->commandHandler(id))();
        // Lets a bar's hiding or a new layout take effect before the test looks at it.
        QApplication::processEvents();
    }

    // Declared before the frame, so it is destroyed after it: the views inside the frame were made
    // with a reference to this document.
    qtmfc::Document doc;
    std::unique_ptr<CPackFrame> frame;
    FakeLetters* letters = nullptr;
    FakeDocs* docs = nullptr;
    FakePage* page = nullptr;
};

TEST(PackStatusTexts, StatusCountsAndPagePanes)
{
    struct StatusCase {
        int status;
        const char* text;
        int icon;
    };
    // Some statuses share a text and differ only in the icon: 100 and 120 show 188, 102 shows 172,
    // and 0 and 1 show none (0).
    const std::vector<StatusCase> statuses{
        {-4, "Pending delayed upload", 186},
        {-3, "Scheduled for upload", 175},
        {-2, "Scheduled for upload", 175},
        {-1, "Thank you  ... press \"Refresh\" to update status", 175},
        {2, "On Hold", 186},
        {3, "Accepted", 185},
        {6, "Accepted", 185},
        {7, "Lodged", 184},
        {11, "Cancelled", 187},
        {21, "Uploading", 175},
        {101, "Please check the attachment", 180},
        {105, "Please check the letterhead", 174},
        {100, "Please check each letter and attachment", 188},
        {120, "Please check each letter and attachment", 188},
        {102, "Please check each letter and attachment", 172},
        {0, "Please check each letter and attachment", 0},
        {1, "Please check each letter and attachment", 0},
    };
    for (const StatusCase& c : statuses) {
        const PackStatusTexts::StatusPane pane = PackStatusTexts::statusPane(c.status);
        EXPECT_EQ(pane.text.toStdString(), c.text) << c.status;
        EXPECT_EQ(pane.iconId, c.icon) << c.status;
    }

    struct CountCase {
        std::uint64_t letters, pages;
        const char* text;
    };
    // The word "letters" comes in from two letters on; none or one gives "Total". The page word is
    // singular for exactly 1, so 0 reads "0 pages".
    for (const CountCase& c : {CountCase{1, 1, "Total 1 page"}, CountCase{1, 4, "Total 4 pages"},
                               CountCase{0, 0, "Total 0 pages"}, CountCase{2, 1, "2 letters, 1 page"},
                               CountCase{3, 7, "3 letters, 7 pages"}})
        EXPECT_EQ(PackStatusTexts::countsPane(c.letters, c.pages).toStdString(), c.text);

    // A leading extra page is page 0; the others keep their numbers.
    EXPECT_EQ(PackStatusTexts::pagePane(0, false, 2).toStdString(), "1 of 2");
    // The first argument counts from 0. Without an extra page the number shown is one more (1
    // gives "2 of 2"); with one it is the index itself (2 gives "2 of 3").
    EXPECT_EQ(PackStatusTexts::pagePane(1, false, 2).toStdString(), "2 of 2");
    EXPECT_EQ(PackStatusTexts::pagePane(0, true, 3).toStdString(), "0 of 3");
    EXPECT_EQ(PackStatusTexts::pagePane(2, true, 3).toStdString(), "2 of 3");
}

TEST_F(PackFrame, PanesSitWhereTheWindowPutsThem)
{
    EXPECT_EQ(frame->document(), &doc);
    // The splitters are nested: the letters list beside the preview splitter, which in turn holds
    // the page above the documents list.
    EXPECT_EQ(frame->lettersSplitter().widget(0), letters);
    EXPECT_EQ(frame->lettersSplitter().widget(1), &frame->previewSplitter());
    EXPECT_EQ(frame->previewSplitter().widget(0), page);
    EXPECT_EQ(frame->previewSplitter().widget(1), docs);
    EXPECT_EQ(letters->parentFrame(), frame.get());
    EXPECT_EQ(docs->parentFrame(), frame.get());
    // The letters list is 300 wide, the documents list closed.
    EXPECT_EQ(frame->lettersSplitter().sizes().front(), CPackFrame::LETTERS_PANE_WIDTH);
    EXPECT_EQ(frame->previewSplitter().sizes().back(), 0);
    EXPECT_GT(page->height(), 400);
    ASSERT_TRUE(frame->optsPane());
    // No mailing: the status panes are empty.
    frame->refreshStatus();
    for (int pane = 0; pane < 3; ++pane)
        EXPECT_TRUE(frame->statusText(pane).isEmpty()) << pane;
    EXPECT_EQ(frame->statusIconId(), 0);
}

TEST_F(PackFrame, LettersBarSwitchesBetweenThreeColumnsAndAll)
{
    // Column 0 (icon) 20; then 100, 40 (the first three: 20 + 123 + 63 = 206); 150, 30,
    // a hidden column and 60 (all: 206 + 173 + 53 + 83 = 515).
    letters->widths = {20, 100, 40, 150, 30, 0, 60};
    // Each visible column after the icon column counts 23 more than its width, so 100 gives 123.
    // The hidden column adds nothing at all; counted with its 23, the sum would be 538 and not
    // 515.
    EXPECT_EQ(CPackFrame::lettersWidth(letters->widths, 3), 206);
    EXPECT_EQ(CPackFrame::lettersWidth(letters->widths, letters->widths.size()), 515);
    EXPECT_EQ(CPackFrame::lettersWidth({}, 3), 0);

    CPackViewSplitterBase& bar = frame->lettersSplitter();
    // From the initial 300 the first double click goes to all columns, and then the two widths
    // alternate. The preferred size has to follow each time, since a later drag is recognised by
    // its difference from it.
    const std::vector<int> expected{515, 206, 515};
    for (int width : expected) {
        bar.handleDoubleClicked();
        EXPECT_EQ(bar.preferredSize(), width);
        EXPECT_EQ(bar.currentSize(), width);
    }
    // Dragged away from the preferred size: three columns, whatever it showed.
    bar.setSizes({420, bar.width() - 420});
    bar.handleDoubleClicked();
    EXPECT_EQ(bar.currentSize(), 206);
}

TEST_F(PackFrame, DocumentsBarOpensToTheListsHeightAndClosesAfterADrag)
{
    docs->wanted = 120;
    CPackViewSplitterBase& bar = frame->previewSplitter();
    bar.handleDoubleClicked();
    EXPECT_EQ(bar.currentSize(), 120);
    // Not moved: stays open at the list's height.
    bar.handleDoubleClicked();
    EXPECT_EQ(bar.currentSize(), 120);
    // Both panes together, so that the two sizes set below add up to the room there is and the
    // splitter keeps the 200 as given.
    const int total = bar.sizes()[0] + bar.sizes()[1];
    bar.setSizes({total - 200, 200});
    bar.handleDoubleClicked();
    // The 200 differs from the preferred 120, so the bar counts as dragged and the double click
    // closes it.
    EXPECT_EQ(bar.currentSize(), 0);
    EXPECT_EQ(bar.preferredSize(), 0);
    // An empty list keeps the pane closed.
    docs->wanted = 0;
    bar.handleDoubleClicked();
    EXPECT_EQ(bar.currentSize(), 0);
}

TEST_F(PackFrame, AWindowRestoredFromWidthZeroKeepsItsDocumentsListHeight)
{
    docs->wanted = 120;
    frame->previewSplitter().handleDoubleClicked();
    ASSERT_EQ(frame->previewSplitter().currentSize(), 120);
    // The splitter is laid out at every step, including the two without width. The last window is
    // 200 higher than the first, and that height must go to the page, not to the documents list.
    for (const QSize size : {QSize(0, 700), QSize(0, 0), QSize(900, 700), QSize(1000, 900)}) {
        frame->resize(size);
        QApplication::processEvents();
    }
    EXPECT_EQ(frame->previewSplitter().currentSize(), 120);
    EXPECT_EQ(docs->height(), 120);
}

TEST_F(PackFrame, BarTogglesFollowTheirBarsWithCheckMarks)
{
    struct Toggle {
        int id;
        QWidget* bar;
    };
    for (const Toggle& t : {Toggle{CPackFrame::ID_VIEW_ADDRESS_BAR, frame->optsPane()},
                            Toggle{CPackFrame::ID_VIEW_TOOLBAR, &frame->toolBar()},
                            Toggle{CPackFrame::ID_VIEW_STATUS_BAR, &frame->statusBar()}}) {
        // The check state is optional, so comparing with a filled one also fails when no handler
        // set it.
        EXPECT_EQ(update(t.id).checked, std::optional<bool>(true)) << t.id;
        run(t.id);
        EXPECT_FALSE(t.bar->isVisible()) << t.id;
        EXPECT_EQ(update(t.id).checked, std::optional<bool>(false)) << t.id;
        run(t.id);
        EXPECT_TRUE(t.bar->isVisible()) << t.id;
        EXPECT_EQ(update(t.id).checked, std::optional<bool>(true)) << t.id;
    }
    // The document hiding the pane unchecks it too.
    frame->showOptsPane(false);
    EXPECT_EQ(update(CPackFrame::ID_VIEW_ADDRESS_BAR).checked, std::optional<bool>(false));
}

TEST_F(PackFrame, PageCommandsGoToThePreviewAndDeleteToTheLetters)
{
    // The handlers below hold a reference to this local, so none of them may run after the test
    // body.
    std::vector<int> ran;
    // Without the preview's handler a command is off.
    EXPECT_FALSE(update(CPackFrame::ID_NEXT_PAGE).enabled);
    for (int id : CPackFrame::pageCommands())
        page->addCommandHandler(id, [&ran, id] { ran.push_back(id); });
    // The preview decides the state: no next page on the last one.
    page->addUpdateHandler(CPackFrame::ID_NEXT_PAGE, [](qtmfc::CommandUI& ui) { ui.enabled = false; });
    page->addUpdateHandler(CPackFrame::ID_FIT_WIDTH, [](qtmfc::CommandUI& ui) { ui.checked = true; });
    letters->addCommandHandler(CPackFrame::ID_DELETE_LETTERS, [&ran] { ran.push_back(-256); });

    EXPECT_FALSE(update(CPackFrame::ID_NEXT_PAGE).enabled);
    EXPECT_TRUE(update(CPackFrame::ID_PREV_PAGE).enabled);
    EXPECT_EQ(update(CPackFrame::ID_FIT_WIDTH).checked, std::optional<bool>(true));
    // The run helper does not ask for the enabled state, so the next-page command runs here
    // although its update handler turns it off.
    for (int id : CPackFrame::pageCommands())
        run(id);
    run(CPackFrame::ID_DELETE_LETTERS);
    // A marker for the delete command, put in by the letters view alone, shows that this command
    // went there and not to the page.
    std::vector<int> expected = CPackFrame::pageCommands();
    expected.push_back(-256);
    EXPECT_EQ(ran, expected);
    // The document's commands run through the window's route too.
    ran.clear();
    doc.addCommandHandler(PackCmdIds::FIND_LETTER, [&ran] { ran.push_back(PackCmdIds::FIND_LETTER); });
    frame->runCommand(PackCmdIds::FIND_LETTER);
    EXPECT_EQ(ran, std::vector<int>{PackCmdIds::FIND_LETTER});
}

TEST_F(PackFrame, TheDocumentSetsTheLettersPaneWidth)
{
    frame->setLettersPaneSize(0);
    EXPECT_EQ(frame->lettersSplitter().currentSize(), 0);
    frame->setLettersPaneSize(250);
    EXPECT_EQ(frame->lettersSplitter().currentSize(), 250);
    // The toolbar's buttons in order, with their separators.
    std::vector<QString> names;
    for (QAction* action : frame->toolBar().actions())
        names.push_back(action->isSeparator() ? QStringLiteral("|") : action->text());
    // The separators count among the 15.
    EXPECT_EQ(names.size(), 15u);
}

} // namespace
