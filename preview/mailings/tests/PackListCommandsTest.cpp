// The all-mailings list's commands: their texts and states by folder and selection, the
// context menu, and what each does, as the user answers its questions. The frame's part:
// folder clicks, the search command and its panes.
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/list/PackListModel.h"
#include "preview/mailings/tests/PackListWorld.h"
#include "preview/qtmfc/DialogResult.h"

#include <QListWidget>
#include <QSplitter>
#include <QTest>

namespace packlisttest {
namespace {

using PackCommands = PackListWorld;

// Runs each case on a freshly filled list and compares both the state and the text of the command,
// since one id means different things by folder: 359 renames in the drafts, returns to draft in
// progress and restores in the search folder.
TEST_F(PackCommands, TextsAndStatesFollowTheFolderAndTheSelection)
{
    struct Case {
        int folder;
        std::vector<std::string> selected;
        int id;
        bool enabled;
        const char* text;
    };
    // These mailings lie in "upload" whatever folder is shown, so the expected states come from
    // the folder on screen and the selection. Only "d" is in "deleted", which the search folder's
    // restore depends on.
    const auto upload = [&](const std::string& id) { return make(id, id, 100, -3, "upload"); };
    // Two selected mailings work in opposite ways: in the drafts 364 turns into consolidating and
    // 359 goes off, while in progress 364 goes off and 359 stays on for both.
    const Case cases[] = {
        {FOLDER_DRAFTS, {}, 364, false, "&Open\tEnter"},
        {FOLDER_DRAFTS, {"a"}, 364, true, "Open"},
        {FOLDER_DRAFTS, {"a", "b"}, 364, true, "&Consolidate/Open\tEnter"},
        {FOLDER_DRAFTS, {"a", "b"}, 359, false, "&Rename\tF2"}, // greyed with its own text
        {FOLDER_DRAFTS, {"a"}, 358, true, "&Delete\tDel"},
        {FOLDER_ATTACHMENTS, {"a"}, 366, true, "Clone"},
        {FOLDER_IN_PROGRESS, {"a", "b"}, 359, true, "&Return To Draft"},
        {FOLDER_IN_PROGRESS, {"a"}, 358, true, "&Move To Completed"},
        {FOLDER_IN_PROGRESS, {"a", "b"}, 364, false, "&Open\tEnter"},
        {FOLDER_COMPLETED, {"a"}, 359, false, "&Rename\tF2"},
        {FOLDER_COMPLETED, {"a"}, 366, true, "&Copy As Draft"},
        {FOLDER_SEARCH, {"a"}, 364, true, "&Open\tEnter"},
        {FOLDER_SEARCH, {"a"}, 359, false, "Restore"}, // not every one is deleted
        {FOLDER_SEARCH, {"d"}, 359, true, "Restore"},
        {FOLDER_SEARCH, {"d"}, 358, false, "&Delete\tDel"},
        {FOLDER_SEARCH, {"d"}, 366, false, "Clone"},
    };
    for (const Case& c : cases) {
        // Filled anew for each case, so no folder or selection is left over from the one before.
        fill(c.folder, {upload("a"), upload("b"), make("d", "d", 50, 102, "deleted")});
        select(c.selected);
        const qtmfc::CommandUI ui = commandState(c.id);
        EXPECT_EQ(ui.enabled, c.enabled) << c.id << " in " << c.folder << " with " << c.selected.size();
        // A text the handler did not set reads as empty and fails, as each case expects some text.
        EXPECT_EQ(ui.text.value_or(QString()).toStdString(), c.text) << c.id << " in " << c.folder;
    }
    // Export has no rule: enabled, and without a selection it does nothing.
    fill(FOLDER_DRAFTS, {make("x", "x", 1)});
    EXPECT_TRUE(commandState(360).enabled);
    // Neither the folder chooser nor the export may be reached, although the command is enabled.
    view->commands().run(360);
    EXPECT_TRUE(folders->captions().empty());
    EXPECT_TRUE(actions->calls.empty());
    EXPECT_FALSE(commandState(57649).enabled);
}

// The arguments after the folder are the number of selected mailings, whether they are all
// deleted, and whether a status update is possible now. The function needs no window, so the items
// are compared directly.
TEST(PackContextMenu, ItemsByFolderAndSelection)
{
    // Reduces the items to their ids, in order; a separator shows up as 0.
    const auto ids = [](const std::vector<ContextMenuItem>& items) {
        std::vector<int> out;
        for (const ContextMenuItem& item : items)
            out.push_back(item.id);
        return out;
    };
    // Nothing selected: the mailing commands and their separator go; Update Status goes
    // in the folders of drafts.
    EXPECT_EQ(ids(contextMenuItems(FOLDER_DRAFTS, 0, false, true)), (std::vector<int>{387, 356, 365}));
    EXPECT_EQ(ids(contextMenuItems(FOLDER_COMPLETED, 0, false, true)), (std::vector<int>{261, 387, 356, 365}));

    // The checks below go by position in this list: 0 is open, 1 is 359, 3 is 366, and 6 is 261,
    // the first item after the separator.
    const std::vector<ContextMenuItem> outgoing = contextMenuItems(FOLDER_IN_PROGRESS, 2, false, false);
    EXPECT_EQ(ids(outgoing), (std::vector<int>{364, 359, 358, 366, 360, 0, 261, 387, 356, 365}));
    EXPECT_FALSE(outgoing[0].enabled); // open of several outgoing mailings
    EXPECT_EQ(outgoing[1].text.toStdString(), "&Return To Draft");
    EXPECT_EQ(outgoing[3].text.toStdString(), "&Copy As Draft");
    EXPECT_FALSE(outgoing[6].enabled); // status update not possible now

    // One selected mailing in the attachments folder gets the wording of drafts: deleting and
    // cloning, not completing and copying.
    const std::vector<ContextMenuItem> drafts = contextMenuItems(FOLDER_ATTACHMENTS, 1, false, true);
    EXPECT_EQ(drafts[0].text.toStdString(), "Open\tEnter");
    EXPECT_EQ(drafts[2].text.toStdString(), "&Delete\tDel");
    EXPECT_EQ(drafts[3].text.toStdString(), "&Clone");

    const std::vector<ContextMenuItem> search = contextMenuItems(FOLDER_SEARCH, 1, false, true);
    EXPECT_EQ(search[1].text.toStdString(), "Restore");
    EXPECT_FALSE(search[1].enabled);
    // The same folder and count as above; only the mark that the selection is deleted turns the
    // restore on.
    EXPECT_TRUE(contextMenuItems(FOLDER_SEARCH, 1, true, true)[1].enabled);
    EXPECT_EQ(search[6].text.toStdString(), "Repeat Search\tF5");
}

TEST_F(PackCommands, OpenOpensOneAsksForSeveralAndOpensAtMost33Separately)
{
    // Forty mailings, m100 to m139, more than the 33 that may be opened at once. The last one
    // alone has status 100, so that consolidating all of them must be refused.
    std::vector<const Ipc::PackInfo*> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(make("m" + std::to_string(100 + i), "t", 1000 + i, i == 39 ? 100 : 102));
    fill(FOLDER_DRAFTS, many);
    view->selectAllSummaries();

    // No means opening them separately, Yes consolidates and Cancel does nothing.
    actions->consolidateAnswer = qtmfc::IDNO;
    view->commands().run(364);
    ASSERT_EQ(actions->opened.size(), 33u);
    // The list puts the highest number first, so m139 with 1039 leads; seven of the forty are not
    // opened.
    EXPECT_EQ(actions->opened.front(), "m139");

    // Consolidating mailings of different status is refused; of one status it runs.
    actions->consolidateAnswer = qtmfc::IDYES;
    view->commands().run(364);
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(prompts->shown()[0].text.toStdString(), "Mailings with different status cannot be consolidated.");
    EXPECT_TRUE(actions->calls.empty());
    // Both have status 102, so this time nothing stands in the way. The ids are passed in the
    // order of the list, m101 before m100, not in the order they were selected.
    select({"m100", "m101"});
    view->commands().run(364);
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"consolidate m101,m100"}));
    actions->consolidateAnswer = qtmfc::IDCANCEL;
    view->commands().run(364);
    // Still only the consolidation from before: cancelling neither consolidates nor opens.
    EXPECT_EQ(actions->calls.size(), 1u);

    // One mailing in the search folder opens with ":" when the search looked into fields.
    fill(FOLDER_SEARCH, {make("s1", "found", 5)});
    select({"s1"});
    actions->opened.clear();
    actions->fields = true;
    view->commands().run(364);
    actions->fields = false;
    view->commands().run(364);
    // The mark is added on each opening from what the search says at that moment, so the same
    // mailing opens with it and then without it.
    EXPECT_EQ(actions->opened, (std::vector<std::string>{"s1:", "s1"}));

    // A mailing still being created is not opened.
    fill(FOLDER_DRAFTS, {make("c1", "creating", 5, 120, "new")});
    select({"c1"});
    view->commands().run(364);
    EXPECT_EQ(prompts->shown().back().text.toStdString(), "Mailing not ready!");
    EXPECT_EQ(prompts->shown().back().icon, qtmfc::PromptIcon::Warning);
    // Unchanged from the two openings in the search folder, so the refused mailing was not passed
    // on.
    EXPECT_EQ(actions->opened.size(), 2u);
}

TEST_F(PackCommands, MovesAskAsTheFolderSaysAndMoveOnlyOnConsent)
{
    fill(FOLDER_IN_PROGRESS, {make("u1", "out", 10, -3, "upload"), make("u2", "out", 20, -3, "upload")});
    select({"u1", "u2"});
    // The first run is declined and the second agreed to, so two questions must lead to a single
    // move.
    prompts->answerNext(qtmfc::IDNO);
    view->commands().run(359);
    prompts->answerNext(qtmfc::IDYES);
    view->commands().run(359);
    ASSERT_EQ(prompts->shown().size(), 2u);
    EXPECT_TRUE(prompts->shown()[0].text.endsWith("return selected Mailings to the Draft folder?"));
    EXPECT_EQ(prompts->shown()[0].buttons, qtmfc::PromptButtons::YesNo);
    // Completing is agreed to with OK, whereas returning to the drafts is answered with Yes.
    prompts->answerNext(qtmfc::IDOK);
    view->commands().run(358);
    EXPECT_TRUE(prompts->shown()[2].text.endsWith("mark the selected Mailings as completed ? "));
    // Returning to the drafts also sets status 102; completing passes a folder and no status.
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"move u2,u1 to 'draft' 102", "move u2,u1 to 'final'"}));

    // Completed: the note on letter production while one of them is not final.
    fill(FOLDER_COMPLETED, {make("f1", "done", 10, 7, "final"), make("s1", "sent", 20, -1, "submit")});
    // One final mailing beside one in "submit" is enough to bring the note into the question. With
    // f1 alone below, the note is gone and the text is in the singular.
    select({"f1", "s1"});
    prompts->answerNext(qtmfc::IDCANCEL);
    view->commands().run(358);
    EXPECT_TRUE(prompts->shown().back().text.startsWith("Are you sure you wish to delete the selected Mailings?\r\nNote"));
    select({"f1"});
    // No answer is scripted here and the move still follows, so a box without one counts as agreed
    // to.
    view->commands().run(358);
    EXPECT_EQ(prompts->shown().back().text.toStdString(), "Are you sure you wish to delete the selected Mailing?");
    EXPECT_EQ(actions->calls.back(), "move f1 to 'deleted'");

    // Search: restore to the folder of the status, without a question.
    fill(FOLDER_SEARCH, {make("d1", "gone", 10, 102, "deleted")});
    select({"d1"});
    // Counted beforehand, because the boxes of the earlier folders are still in the list.
    const std::size_t boxes = prompts->shown().size();
    view->commands().run(359);
    EXPECT_EQ(prompts->shown().size(), boxes);
    EXPECT_EQ(actions->calls.back(), "move d1 to ''");
}

TEST_F(PackCommands, CloneAndExportAskFirstAndACancelledChooserExportsNothing)
{
    fill(FOLDER_COMPLETED, {make("a", "A", 10, 7, "final"), make("b", "B", 20, 7, "final")});
    select({"a", "b"});
    // Meant for the first run only; the second finds no scripted answer and goes through, which
    // leaves one clone call from two questions.
    prompts->answerNext(qtmfc::IDCANCEL);
    view->commands().run(366);
    view->commands().run(366);
    EXPECT_EQ(prompts->shown()[0].caption.toStdString(), "Clone Mailings");
    EXPECT_EQ(prompts->shown()[0].text.toStdString(), "Create copy of 2 mailings in Drafts?");
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"clone b,a"}));
    fill(FOLDER_DRAFTS, {make("c", "C", 10)});
    select({"c"});
    // This clone goes through as well and counts among the calls checked at the end.
    view->commands().run(366);
    EXPECT_EQ(prompts->shown().back().text.toStdString(), "Create copy of 1 mailing ?");

    // A chooser that was cancelled and one that gave an empty folder both end the export; only the
    // third answer is used.
    folders->answerNext(std::nullopt);
    folders->answerNext(QString());
    folders->answerNext(QStringLiteral("/tmp/out"));
    for (int i = 0; i < 3; ++i)
        view->commands().run(360);
    EXPECT_EQ(folders->captions().front().toStdString(), "Select Folder to Export the Mailing");
    EXPECT_EQ(actions->calls.back(), "export c /tmp/out");
    // Two clones and one export: the first two export runs left no call.
    EXPECT_EQ(actions->calls.size(), 3u);
}

TEST_F(PackCommands, TheContextMenuRefusesMailingsStillBeingCreated)
{
    fill(FOLDER_DRAFTS, {make("c1", "creating", 5, 120, "new"), make("d1", "draft", 6)});
    // Only c1 is still being created; one such mailing refuses the menu for the entire selection.
    select({"c1", "d1"});
    view->commands().showContextMenu(QPoint(10, 10));
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(prompts->shown()[0].text.toStdString(), "Selected Mailing not ready yet!");
}

// Keys pressed in the folder list have to act on the mailings, so the user need not move the focus
// first.
TEST_F(PackCommands, KeysOfTheFolderListReachTheList)
{
    fill(FOLDER_DRAFTS, {make("a", "A", 10), make("b", "B", 20)});
    // Selects the rows of the mailings list, not the folders that have the focus.
    QTest::keyClick(frame->folderList(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->selection().size(), 2u);
    actions->consolidateAnswer = qtmfc::IDNO;
    QTest::keyClick(frame->folderList(), Qt::Key_Return);
    EXPECT_EQ(actions->opened, (std::vector<std::string>{"b", "a"}));
    prompts->answerNext(qtmfc::IDOK);
    // This key goes to the mailings list itself, and acts on the same selection that was made
    // through the folder list.
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"move b,a to 'deleted'"}));
}

using AllPacksFrameTest = PackListWorld;

TEST_F(AllPacksFrameTest, FoldersChangeByClickAndTheSearchCommandAsksAgain)
{
    fill(FOLDER_DRAFTS, {make("a", "A", 10)});
    QListWidget* list = frame->folderList();
    // Item views take mouse events on their viewport, so the click goes there, to the middle of
    // the row. The folder's value serves as its row, which holds only while the list is in the
    // order of those values.
    const auto click = [&](int folder) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(folder, 0)).center());
    };
    // The selected folder clicked again: nothing reloads, the rows stay.
    click(FOLDER_DRAFTS);
    // A reload would have emptied the list, as the change to the completed folder does below.
    EXPECT_EQ(rowIds(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(frame->getCurrFolder(), FOLDER_DRAFTS);
    click(FOLDER_COMPLETED);
    EXPECT_EQ(frame->getCurrFolder(), FOLDER_COMPLETED);
    EXPECT_TRUE(rowIds().empty());
    // After a click the folder must count as chosen by the user.
    EXPECT_FALSE(frame->folderSetByProgram());

    // The search folder picked asks for criteria while there is no search; so does the
    // search command, every time, also while the search folder is shown.
    click(FOLDER_SEARCH);
    EXPECT_EQ(searches->criteriaAsked, 1);
    view->commands().run(365);
    EXPECT_EQ(searches->criteriaAsked, 2);
    frame->setCurrFolder(FOLDER_SEARCH);
    // The folder was already the search folder, yet setting it again asks once more; an early
    // return for an unchanged folder would break this.
    EXPECT_EQ(searches->criteriaAsked, 3);
    EXPECT_EQ(frame->getCurrFolder(), FOLDER_SEARCH);
    // The mark for a change made by the program must not outlast the call, or the next click would
    // be taken for one.
    EXPECT_FALSE(frame->folderSetByProgram());
}

TEST_F(AllPacksFrameTest, TheListPaneHasWhatTheFolderPaneLeaves)
{
    // The folder pane always gets 112 and the list the rest: 1000 - 112 = 888. At 40 the rest
    // would be -72, so it is held at 0.
    EXPECT_EQ(CAllPacksFrame::initialPaneWidths(1000), std::make_pair(112, 888));
    EXPECT_EQ(CAllPacksFrame::initialPaneWidths(112), std::make_pair(112, 0));
    EXPECT_EQ(CAllPacksFrame::initialPaneWidths(40), std::make_pair(112, 0));
    // Six folders, counted from 0, so item 3 is the fourth.
    EXPECT_EQ(frame->folderList()->count(), 6);
    EXPECT_EQ(frame->folderList()->item(3)->text().toStdString(), "In Progress");
    EXPECT_EQ(frame->folderList()->iconSize(), QSize(64, 64));
    // No folder is chosen until a test or the user picks one.
    EXPECT_EQ(frame->getCurrFolder(), FOLDER_NONE);

    // A narrow frame made with its view.
    CAllPacksFrame narrow;
    narrow.resize(80, 300);
    // Created before it is put into the frame, and handed over by setView; the test does not
    // delete it.
    auto* wrapper = new PcksCtrlViewWrap(*doc);
    wrapper->create();
    narrow.setView(wrapper);
    // The frame is 80 wide, less than the folder pane's 112, so nothing is left for the list.
    EXPECT_EQ(narrow.splitter()->sizes().at(1), 0);
}

} // namespace
} // namespace packlisttest
