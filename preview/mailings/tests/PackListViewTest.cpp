// The all-mailings list in its window: cells, the first batch and later ones, sorting by
// header clicks, the placeholder row, the selection kept across batches, column widths
// and renaming in place. The model is checked by QAbstractItemModelTester throughout.
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/PackListColumns.h"
#include "preview/mailings/list/PackListCells.h"
#include "preview/mailings/list/PackListModel.h"
#include "preview/mailings/list/SortMarksHeader.h"
#include "preview/mailings/tests/PackListWorld.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

namespace packlisttest {
namespace {

TEST(PackListCells, TextsAndImagesByColumnAndFolder)
{
    Ipc::PackInfo info;
    info.id = "abcdefghij";
    info.folder = "deleted";
    info.title = "Bad \xFF title";
    info.status = 102;
    info.pageCount = -3;
    info.time = 946684800;        // 2000-01-01 00:00:00 UTC: not set
    info.submitTime = 946684801;
    info.statusText = "Comment";
    info.cfgId = "u=ann/o=sales/a=demo";
    const struct {
        int column;
        int folder;
        QString text;
    } cases[] = {
        {COL_SUBJECT, FOLDER_DRAFTS, QStringLiteral("Bad \uFFFD title")},
        {COL_MAILING_ID, FOLDER_IN_PROGRESS, QStringLiteral("abcdef")},
        {COL_MAILING_ID, FOLDER_SEARCH, QStringLiteral("deleted")},
        {COL_STATUS, FOLDER_DRAFTS, QStringLiteral("Draft")},
        {COL_PRINTED, FOLDER_DRAFTS, QString()},
        {COL_SUBMITTED, FOLDER_DRAFTS, packTimeText(946684801)},
        {COL_PAGES, FOLDER_DRAFTS, QStringLiteral("-3")},
        {COL_COMMENT, FOLDER_DRAFTS, QStringLiteral("Comment")},
        {COL_USER, FOLDER_DRAFTS, QStringLiteral("ann")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(packCellText(&info, c.column, c.folder), c.text) << c.column << " in " << c.folder;
    EXPECT_FALSE(packTimeText(946684801).isEmpty());

    // An id shorter than six characters shows whole; a status the table lacks shows no
    // text and image 0.
    info.id = "ab1";
    info.status = 55;
    EXPECT_EQ(packCellText(&info, COL_MAILING_ID, FOLDER_DRAFTS), QStringLiteral("ab1"));
    EXPECT_EQ(packCellText(&info, COL_STATUS, FOLDER_DRAFTS), QString());
    EXPECT_EQ(packCellImage(&info, FOLDER_DRAFTS), 0);

    // Images: none for new and draft rows of the drafts, none in attachments and
    // letterheads; the placeholder reads "Updating..." in the first column only.
    info.status = 102;
    EXPECT_EQ(packCellImage(&info, FOLDER_DRAFTS), -1);
    EXPECT_EQ(packCellImage(&info, FOLDER_SEARCH), 1);
    EXPECT_EQ(packCellImage(&info, FOLDER_LETTERHEADS), -1);
    info.status = -3;
    EXPECT_EQ(packCellImage(&info, FOLDER_IN_PROGRESS), 4);
    EXPECT_EQ(packCellText(nullptr, COL_SUBJECT, FOLDER_DRAFTS), QStringLiteral("Updating..."));
    EXPECT_EQ(packCellText(nullptr, COL_STATUS, FOLDER_DRAFTS), QString());
    EXPECT_EQ(packCellImage(nullptr, FOLDER_SEARCH), -1);
}

using PackList = PackListWorld;

TEST_F(PackList, AFirstBatchSortsNewestFirstAndSizesOnlyTheFoldersColumns)
{
    const std::string longTitle(100000, 'W');
    fill(FOLDER_DRAFTS, {make("m1", "Old", 1700000000), make("m2", longTitle, 1700000300),
                         make("m3", "Middle", 1700000100)});
    EXPECT_EQ(rowIds(), (std::vector<std::string>{"m2", "m3", "m1"}));
    EXPECT_EQ(view->model().headerData(COL_MAILING_ID, Qt::Horizontal, Qt::DisplayRole).toString(), "Mailing Id");

    const QFontMetrics metrics = view->fontMetrics();
    const int cap = metrics.horizontalAdvance(QString::fromLatin1(CAllPacksView::TITLE_CAP_TEXT));
    EXPECT_EQ(view->measuredWidths()[COL_SUBJECT], cap);
    EXPECT_EQ(view->columnWidth(COL_SUBJECT), cap + 23);
    EXPECT_EQ(view->columnWidth(COL_STATUS), std::max(12, metrics.horizontalAdvance("Draft")) + 23);
    for (int hidden : {COL_MAILING_ID, COL_SUBMITTED, COL_RECEIVED, COL_COMMENT})
        EXPECT_EQ(view->columnWidth(hidden), 0) << hidden;
    EXPECT_GT(view->columnWidth(COL_USER), 0);

    // A switch to an empty folder keeps the widths until a row is measured, and shows
    // "Type" in the search folder.
    const int titleWidth = view->columnWidth(COL_SUBJECT);
    fill(FOLDER_SEARCH, {});
    EXPECT_TRUE(rowIds().empty());
    EXPECT_EQ(view->columnWidth(COL_SUBJECT), titleWidth);
    EXPECT_EQ(view->columnWidth(COL_MAILING_ID), 0);
    EXPECT_EQ(view->model().headerData(COL_MAILING_ID, Qt::Horizontal, Qt::DisplayRole).toString(), "Type");
    add({make("s1", "Found", 1700000000, 102, "deleted")});
    EXPECT_EQ(view->columnWidth(COL_MAILING_ID), metrics.horizontalAdvance("deleted") + 23);
    EXPECT_EQ(view->model().data(view->model().index(0, COL_MAILING_ID), Qt::DisplayRole).toString(), "deleted");
}

TEST_F(PackList, HeaderClicksCycleTheKeyAndShiftAddsAPrimaryOne)
{
    fill(FOLDER_DRAFTS, {make("a", "beta", 300), make("b", "Alpha", 100), make("c", "alpha", 200)});
    ASSERT_EQ(rowIds(), (std::vector<std::string>{"a", "c", "b"}));
    auto* header = static_cast<SortMarksHeader*>(view->horizontalHeader());

    view->columnClick(COL_PRINTED, false);
    EXPECT_EQ(rowIds(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(header->marks(), (PackSortKeys{{COL_PRINTED, 1}}));
    view->columnClick(COL_PRINTED, false);
    EXPECT_EQ(rowIds(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_TRUE(header->marks().empty());
    view->columnClick(COL_PRINTED, false);
    EXPECT_EQ(rowIds(), (std::vector<std::string>{"a", "c", "b"}));

    // Subject ascending as a second, primary key: "alpha" and "Alpha" are equal and keep
    // their order by time.
    view->columnClick(COL_SUBJECT, true);
    view->columnClick(COL_SUBJECT, true);
    EXPECT_EQ(header->marks(), (PackSortKeys{{COL_PRINTED, 0}, {COL_SUBJECT, 1}}));
    EXPECT_EQ(rowIds(), (std::vector<std::string>{"c", "b", "a"}));

    // Under two keys a later batch is sorted by both.
    add({make("d", "ALPHA", 250)});
    EXPECT_EQ(rowIds(), (std::vector<std::string>{"d", "c", "b", "a"}));

    // A real click on the header, with Shift.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(header->sectionViewportPosition(COL_STATUS) + 5, header->height() / 2));
    EXPECT_EQ(view->sortKeys().back(), (PackSortKey{COL_STATUS, 0}));
    EXPECT_EQ(view->sortKeys().size(), 3u);

    // Every key's column shows its mark at its right end, no other column does: the
    // header against itself without marks.
    const QImage withMarks = header->grab().toImage();
    const PackSortKeys keys = header->marks();
    header->setMarks({});
    const QImage without = header->grab().toImage();
    header->setMarks(keys);
    const auto marked = [&](int column) {
        const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
        for (int x = right - 16; x < right; ++x)
            for (int y = 0; y < header->height(); ++y)
                if (withMarks.pixel(x, y) != without.pixel(x, y))
                    return true;
        return false;
    };
    EXPECT_TRUE(marked(COL_PRINTED));
    EXPECT_TRUE(marked(COL_SUBJECT));
    EXPECT_TRUE(marked(COL_STATUS));
    EXPECT_FALSE(marked(COL_PAGES));
    EXPECT_FALSE(marked(COL_USER));

    // A folder switch puts the default key back.
    fill(FOLDER_DRAFTS, {});
    EXPECT_EQ(header->marks(), defaultSortKeys());
}

TEST_F(PackList, FiveNewDraftsUnderADescendingTitleSortLandAfterTheirEquals)
{
    fill(FOLDER_DRAFTS, {make("z", "Zulu", 10), make("l1", "Letters", 20), make("l2", "letters", 30),
                         make("a", "Alpha", 40)});
    view->columnClick(COL_SUBJECT, false);
    ASSERT_EQ(view->sortKeys(), (PackSortKeys{{COL_SUBJECT, 0}}));
    ASSERT_EQ(rowIds(), (std::vector<std::string>{"z", "l2", "l1", "a"}));
    std::vector<const Ipc::PackInfo*> drafts;
    for (int i = 0; i < 5; ++i)
        drafts.push_back(make("n" + std::to_string(i), i % 2 ? "LETTERS" : "letters", 100 + i));
    add(drafts);
    const std::vector<std::string> ids = rowIds();
    ASSERT_EQ(ids.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3), (std::vector<std::string>{"z", "l2", "l1"}));
    for (std::size_t i = 3; i < 8; ++i)
        EXPECT_EQ(ids[i][0], 'n') << i;
    EXPECT_EQ(ids.back(), "a");
}

TEST_F(PackList, ThePlaceholderSortsFirstAndIsNeverSelected)
{
    fill(FOLDER_DRAFTS, {make("a", "One", 100), make("b", "Two", 200)});
    ASSERT_TRUE(view->model().setPlaceholder(true));
    for (int column : {COL_SUBJECT, COL_PRINTED, COL_USER})
        for (int click = 0; click < 2; ++click) {
            view->columnClick(column, false);
            EXPECT_EQ(rowIds().front(), "-") << column;
        }
    view->selectAllSummaries();
    EXPECT_EQ(view->selection().size(), 2u);
    EXPECT_FALSE(view->selectionModel()->isRowSelected(0, {}));

    // Neither a click nor the program selects it.
    view->selectionModel()->select(view->model().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_FALSE(view->selectionModel()->isRowSelected(0, {}));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model().index(0, 0)).center());
    EXPECT_FALSE(view->selectionModel()->isRowSelected(0, {}));
    EXPECT_EQ(view->model().data(view->model().index(0, 0), Qt::DisplayRole).toString(), "Updating...");
}

TEST_F(PackList, TheSelectionFollowsItsMailingsAcrossBatches)
{
    const Ipc::PackInfo* b = make("b", "Two", 200);
    const Ipc::PackInfo* c = make("c", "Three", 300);
    fill(FOLDER_DRAFTS, {make("a", "One", 100), b, c});
    select({"b", "c"});
    add({make("d", "Four", 400), make("e", "Five", 150)}, {}, {c});
    EXPECT_EQ(rowIds(), (std::vector<std::string>{"d", "b", "e", "a"}));
    EXPECT_EQ(RecordingActions::ids(view->selection()), "b");

    // An update in place re-measures the row; a first batch starts without a selection.
    infos[1].statusText = "changed";
    add({}, {b});
    EXPECT_EQ(RecordingActions::ids(view->selection()), "b");
    fill(FOLDER_DRAFTS, {b});
    EXPECT_TRUE(view->selection().empty());
}

TEST_F(PackList, RenamingInPlaceSendsTheNewTitleOnlyWhenThereIsOne)
{
    fill(FOLDER_DRAFTS, {make("a", "One", 100), make("b", "Two", 200)});
    select({"a"});
    // The editor of the edit in progress (closed ones are deleted first).
    const auto editor = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view->findChild<QLineEdit*>();
    };
    const auto editAndPress = [&](const QString& text, Qt::Key key) {
        view->commands().run(359);
        ASSERT_TRUE(view->labelBeingEdited());
        QLineEdit* edit = editor();
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
        QTest::keyClick(edit, key);
        QApplication::processEvents();
        EXPECT_FALSE(view->labelBeingEdited());
    };
    editAndPress(QStringLiteral("Renamed \u00e9"), Qt::Key_Return);
    editAndPress(QString(), Qt::Key_Return);
    editAndPress(QStringLiteral("Dropped"), Qt::Key_Escape);
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"rename a 'Renamed \xC3\xA9'"}));
    // The row shows the summary's title, which the document changes.
    EXPECT_EQ(view->model().data(view->model().index(1, 0), Qt::DisplayRole).toString(), "One");

    // Command 364 during an edit ends it and keeps the new title.
    view->commands().run(359);
    ASSERT_TRUE(view->labelBeingEdited());
    editor()->setText(QStringLiteral("By Enter"));
    view->commands().open();
    QApplication::processEvents();
    EXPECT_FALSE(view->labelBeingEdited());
    EXPECT_EQ(actions->calls.back(), "rename a 'By Enter'");
    EXPECT_TRUE(actions->opened.empty());

    // Two selected, or a folder without renaming: no label edit starts.
    select({"a", "b"});
    EXPECT_FALSE(view->editLabel(0));
    fill(FOLDER_IN_PROGRESS, {make("u", "Out", 100, -3, "upload")});
    select({"u"});
    EXPECT_FALSE(view->editLabel(0));
    EXPECT_FALSE(view->model().flags(view->model().index(0, 0)).testFlag(Qt::ItemIsEditable));
}

} // namespace
} // namespace packlisttest
