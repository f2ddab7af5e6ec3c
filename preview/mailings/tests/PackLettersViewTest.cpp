// The letters list: its rows from the letters' fields, its order, its current letter and
// the deletion of letters, on a mailing opened from the real database server.
#include "preview/mailings/tests/PackDocWorld.h"

#include "preview/mailings/CPackFrame.h"
#include "preview/mailings/CPackLettersView.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLLetter.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QItemSelectionModel>

#include <gtest/gtest.h>

namespace packtest {
namespace {

using PackLetterRows::splitAddress;

// Name, value, priority and type are what the tests vary; the other arguments are the same for
// every field, so differences between rows cannot come from them.
Cfg::ExtractedField textField(const std::string& name, const std::string& value, int priority,
                              Cfg::ExtractedField::ValueType type = Cfg::ExtractedField::VALID)
{
    return Cfg::ExtractedField(name, json::Value(value), priority, true, Cfg::IGNORE_ON_GROUP_COMPARE, true, true,
                               false, type);
}

TEST(PackLetterRows, AddressSplitsAtItsFirstLineBreakWhenTwoCharactersFollow)
{
    struct Case {
        const char* value;
        const char* name;
        const char* address;
    };
    // Line breaks after the first become a comma and a blank. In the last case the break is at
    // position 0 and two characters follow, so it still splits and the name is empty; a single
    // character after the break, as in "Anna Lee\nX", leaves the value whole.
    for (const Case& c : {Case{"Anna Lee\n1 Main Street\nTown 2000", "Anna Lee", "1 Main Street, Town 2000"},
                          Case{"Anna Lee\nXY", "Anna Lee", "XY"},
                          // The break is the last character, or the one before it.
                          Case{"Anna Lee\n", "Anna Lee\n", ""}, Case{"Anna Lee\nX", "Anna Lee\nX", ""},
                          Case{"Anna Lee", "Anna Lee", ""}, Case{"", "", ""},
                          Case{"\nab", "", "ab"}}) {
        const auto [name, address] = splitAddress(c.value);
        EXPECT_EQ(name.toStdString(), c.name) << c.value;
        EXPECT_EQ(address.toStdString(), c.address) << c.value;
    }
}

TEST(PackLetterRows, TheFirstRecipientAddressNotDeletedNamesTheRow)
{
    CVLLetter letter;
    // No recipient address at all: a notify address and a plain field do not count.
    letter.fields.emplace(-1, textField("Notify", "n@example.com", -1));
    // The keys repeat the fields' priorities. Those of -1 and 0 do not name the row, which then
    // gets the text for an unknown name; the 5 added below does.
    letter.fields.emplace(0, textField("Ref", "R-1", 0));
    EXPECT_EQ(PackLetterRows::makeRow(letter, 4).name.toStdString(), PackLetterRows::UNKNOWN_NAME);
    // The index is taken over as passed in, not derived from the letter.
    EXPECT_EQ(PackLetterRows::makeRow(letter, 4).index, 4u);

    letter.fields.emplace(5, textField("Second", "Bob\nLow Road 2", 5));
    // Deleted, so the row must pass over Ann and take Bob, though both are recipient addresses.
    letter.fields.emplace(9, textField("First", "Ann\nHigh Street 1", 9, Cfg::ExtractedField::DELETED));
    const LetterRow row = PackLetterRows::makeRow(letter, 0);
    EXPECT_EQ(row.name.toStdString(), "Bob");
    EXPECT_EQ(row.address.toStdString(), "Low Road 2");
    // Unlike the row, which splits name and address, this gives the whole value on one line; a
    // name no field has gives an empty text.
    EXPECT_EQ(PackLetterRows::fieldText(letter, "Second").toStdString(), "Bob, Low Road 2");
    EXPECT_TRUE(PackLetterRows::fieldText(letter, "Missing").isEmpty());
}

class PackLetters : public PackDocTestBase {
protected:
    // Stores a mailing, opens it through the application and puts a letters view on the loaded
    // document. The change is made before storing, so it reaches the view by way of the database.
    // A failed ASSERT returns only from here and leaves the pointers below unset for the calling
    // test.
    void openWith(const MailingSpec& spec, const std::function<void(CVLJob&)>& change = {})
    {
        std::unique_ptr<CVLJob> job = makeMailing(spec);
        if (change)
            change(*job);
        doc = open(World::inst().store(*job));
        ASSERT_TRUE(doc && doc->job());
        // The view is made by hand beside the document's own frame, so the test also has to call
        // the initial update itself.
        wrap = std::make_unique<LtrCtrlViewWrap>(*doc);
        wrap->resize(500, 300);
        wrap->show();
        wrap->onInitialUpdate();
        // Belongs to the wrapper: after the wrapper is reset this pointer must not be used.
        list = wrap->letters();
        ASSERT_TRUE(list);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const LetterRow& row : list->lettersModel().rows())
            all.push_back(row.name.toStdString());
        return all;
    }
    // Clears first and then adds row by row, as Select alone keeps what is already selected. The
    // Rows flag widens the index in column 0 to the entire row.
    void select(std::initializer_list<int> rows)
    {
        list->selectionModel()->clearSelection();
        for (int row : rows)
            list->selectionModel()->select(list->lettersModel().index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The handler is dereferenced without a check, so openWith must have succeeded before.
    qtmfc::CommandUI deleteState()
    {
        qtmfc::CommandUI ui;
        (*wrap->updateHandler(CPackFrame::ID_DELETE_LETTERS))(ui);
        return ui;
    }
    // Goes straight to the handler without asking for the state, so a test can also run the
    // command while it is off.
    void runDelete() { (*wrap->commandHandler(CPackFrame::ID_DELETE_LETTERS))(); }

    CPackMFCDoc* doc = nullptr;
    std::unique_ptr<LtrCtrlViewWrap> wrap;
    CPackLettersView* list = nullptr;
};

TEST_F(PackLetters, RowsComeInvalidFirstWithTheirTextsAndPassTheModelTester)
{
    MailingSpec spec;
    spec.letterPages = {1, 3, 2};
    openWith(spec, [](CVLJob& job) {
        // The second letter's fields are not valid.
        job.letter(1)->fieldsValid = false;
    });
    // Checks the model's consistency now and at its later changes; with Fatal a violation ends the
    // test program instead of failing one expectation.
    QAbstractItemModelTester tester(&list->lettersModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Invalid fields first, then the longest letters first.
    EXPECT_EQ(names(), (std::vector<std::string>{"Addressee 2", "Addressee 3", "Addressee 1"}));
    // Row 0 is the second letter: its invalid fields put it first, and its 3 pages are what the
    // column shows.
    const PackLettersModel& model = list->lettersModel();
    EXPECT_EQ(model.data(model.index(0, PackLetterRows::PAGES), Qt::DisplayRole).toString().toStdString(), "3");
    EXPECT_EQ(model.data(model.index(0, PackLetterRows::ADDRESS), Qt::DisplayRole).toString().toStdString(),
              "Street, Town");
    // The column counts letters from 1, so index 1 reads "2".
    EXPECT_EQ(model.data(model.index(0, PackLetterRows::INDEX), Qt::DisplayRole).toString().toStdString(), "2");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "Name");
    // The first row is the current letter.
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(wrap->currentLetter(), doc->job()->letter(1));
    // The widths only grow, and column 0 is the icon column.
    ASSERT_GE(wrap->columnWidths().size(), 5u);
    EXPECT_GT(wrap->columnWidths()[1], 0);
    // A letter number selects its row.
    EXPECT_TRUE(wrap->selectLetterNumber(1));
    // Letter numbers follow the mailing and not the sorted rows: number 1 is letter index 0, which
    // stands in the last row here.
    EXPECT_EQ(wrap->currentLetter(), doc->job()->letter(0));
    EXPECT_FALSE(wrap->selectLetterNumber(9));
}

TEST_F(PackLetters, NewAttachmentAndLetterheadMailingsShowNoRows)
{
    for (long status : {100L, 101L, 105L}) {
        MailingSpec spec;
        spec.status = status;
        // Each status is stored in the folder that goes with it. The mailing has its three default
        // letters all the same, so an empty list is not due to missing letters.
        spec.folder = status == 101 ? "attach" : (status == 105 ? "letterhead" : "new");
        openWith(spec);
        EXPECT_EQ(list->lettersModel().rowCount(), 0) << status;
        EXPECT_EQ(wrap->currentLetter(), nullptr) << status;
        // The view refers to the document, so it has to go before closing the frame takes the
        // document away.
        wrap.reset();
        app->docManager().frameOf(*doc)->closeFrame();
        settle();
    }
}

TEST_F(PackLetters, DeletingAllIsRefusedAndTwoOfThreeGoHighestFirst)
{
    openWith(MailingSpec{});
    ASSERT_EQ(list->lettersModel().rowCount(), 3);
    EXPECT_TRUE(deleteState().enabled);
    select({0, 1, 2});
    EXPECT_EQ(deleteState().text, std::optional<QString>(QStringLiteral("&Delete Letters")));
    // Refused as a whole: one box, and neither the letters nor the modified mark change.
    runDelete();
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(prompts->shown().front().text.toStdString(), CPackLettersView::DELETE_REFUSED_TEXT);
    EXPECT_EQ(prompts->shown().front().caption.toStdString(), CPackLettersView::DELETE_REFUSED_CAPTION);
    EXPECT_EQ(doc->job()->getLetterCount(), 3u);
    EXPECT_FALSE(doc->isModified());

    // Rows by name: the first and the third letters go, the second stays.
    std::vector<int> rows;
    // All three letters have one page and valid fields, so their order is not assumed and the rows
    // are looked up by name.
    for (const char* name : {"Addressee 1", "Addressee 3"})
        for (int row = 0; row < 3; ++row)
            if (list->lettersModel().rows()[row].name.toStdString() == name)
                rows.push_back(row);
    ASSERT_EQ(rows.size(), 2u);
    list->selectionModel()->clearSelection();
    for (int row : rows)
        list->selectionModel()->select(list->lettersModel().index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Letters 0 and 2 go. If 0 went first, the third letter would move down to index 1 and index 2
    // would no longer exist, so the higher index has to be removed first.
    runDelete();
    ASSERT_EQ(doc->job()->getLetterCount(), 1u);
    EXPECT_EQ(names(), std::vector<std::string>{"Addressee 2"});
    EXPECT_TRUE(doc->isModified());
    // One letter left: the command is off, and run anyway it refuses.
    EXPECT_FALSE(deleteState().enabled);
    select({0});
    runDelete();
    // Two boxes in all, counting the one for the refused deletion of all three.
    EXPECT_EQ(prompts->shown().size(), 2u);
    EXPECT_EQ(doc->job()->getLetterCount(), 1u);
    // The successful deletion left the document modified, so the changes are dropped before the
    // test ends.
    doc->discardChanges();
    settle();
}

TEST_F(PackLetters, CtrlClickElsewhereKeepsTheCurrentLetter)
{
    openWith(MailingSpec{});
    CVLLetter* current = wrap->currentLetter();
    ASSERT_TRUE(current);
    // What a Ctrl-click on row 2 asks of the selection: select it and move the focus.
    list->selectionModel()->setCurrentIndex(list->lettersModel().index(2, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The selection model was asked to move the current index to row 2, but the list has to bring
    // it back to row 0, as the current letter decides what the window shows.
    EXPECT_EQ(wrap->currentLetter(), current);
    EXPECT_EQ(list->currentIndex().row(), 0);
    // Row 0 stays selected and row 2 joins it, so only the focus was held back.
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 2);
    // A plain click moves the current letter.
    list->selectionModel()->setCurrentIndex(list->lettersModel().index(2, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(list->currentRow(), 2);
}

TEST_F(PackLetters, TheStatusLineCountsLettersAndPages)
{
    struct Case {
        std::vector<int> pages;
        const char* counts;
    };
    // One letter gives the "Total" form whatever its pages; from two on the letters are counted
    // too, and the pages are summed: 2 + 2 + 3 = 7.
    for (const Case& c : {Case{{1}, "Total 1 page"}, Case{{3}, "Total 3 pages"}, Case{{2, 2, 3}, "3 letters, 7 pages"}}) {
        MailingSpec spec;
        spec.letterPages = c.pages;
        CPackMFCDoc* opened = open(World::inst().store(spec));
        ASSERT_TRUE(opened && opened->job());
        CPackFrame* frame = frameOf(*opened);
        ASSERT_TRUE(frame);
        frame->refreshStatus();
        EXPECT_EQ(frame->statusText(0).toStdString(), "Please check each letter and attachment");
        // The icon of status 102, which the mailing has by default.
        EXPECT_EQ(frame->statusIconId(), 172);
        EXPECT_EQ(frame->statusText(1).toStdString(), c.counts);
        // No section shown in the preview: no page number.
        EXPECT_TRUE(frame->statusText(2).isEmpty());
        // Each case opens its own document, so its window is closed and its procedures are waited
        // for before the next one.
        frame->closeFrame();
        settle();
    }
}

} // namespace
} // namespace packtest
