// The folder, status, column and command-text tables of the all-mailings window, and
// the rule by which the command texts are read.
#include "preview/mailings/PackCommandTexts.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/PackListColumns.h"
#include "preview/mailings/PackStatusTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(PackFolders, EachWordShowsInItsListFolderAndNoOtherWordShowsAnywhere)
{
    const struct {
        const char* word;
        int folder;
    } cases[] = {
        {"new", FOLDER_DRAFTS},       {"draft", FOLDER_DRAFTS},          {"attach", FOLDER_ATTACHMENTS},
        {"letterhead", FOLDER_LETTERHEADS}, {"upload", FOLDER_IN_PROGRESS}, {"submit", FOLDER_COMPLETED},
        {"final", FOLDER_COMPLETED},  {"deleted", FOLDER_NONE},          {"Draft", FOLDER_NONE},
        {"", FOLDER_NONE},            {"draft ", FOLDER_NONE},           {"search", FOLDER_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(packFolderIdx(c.word), c.folder) << '"' << c.word << '"';

    // What each list folder loads agrees with the word table, in loading order.
    using Words = std::vector<std::string>;
    EXPECT_EQ(folderWordsOf(FOLDER_DRAFTS), (Words{"new", "draft"}));
    EXPECT_EQ(folderWordsOf(FOLDER_IN_PROGRESS), (Words{"upload"}));
    EXPECT_EQ(folderWordsOf(FOLDER_COMPLETED), (Words{"submit", "final"}));
    EXPECT_TRUE(folderWordsOf(FOLDER_SEARCH).empty());
    EXPECT_TRUE(folderWordsOf(FOLDER_NONE).empty());
    for (int folder = 0; folder < FOLDER_SEARCH; ++folder)
        for (const std::string& word : folderWordsOf(folder))
            EXPECT_EQ(packFolderIdx(word), folder) << word;
    EXPECT_STREQ(folderText(FOLDER_IN_PROGRESS), "In Progress");
    EXPECT_STREQ(folderText(7), "");
}

TEST(PackStatusTable, KnownCodesHaveTheirLookAndAnUnknownOneGrowsTheTableEmpty)
{
    const struct {
        long code;
        int image;
        const char* text;
    } known[] = {{-4, 6, "Delayed"}, {-3, 4, "Outgoing"},     {-1, 4, "Submitted"},  {2, 6, "On Hold"},
                 {6, 5, "Accepted"}, {7, 8, "Lodged"},        {11, 7, "Cancelled"},  {21, 4, "Srv:Uploading"},
                 {100, 0, "New"},    {101, 2, "Attachment"},  {102, 1, "Draft"},     {105, 3, "Letterhead"},
                 {120, 0, "Creating New"}};
    PackStatusTable table;
    const std::size_t initial = table.size();
    EXPECT_EQ(initial, 17u);
    for (const auto& k : known) {
        EXPECT_EQ(table[k.code].image, k.image) << k.code;
        EXPECT_EQ(table[k.code].text, k.text) << k.code;
    }
    EXPECT_EQ(table.size(), initial);

    // Status 0 and other codes outside the table: image 0, no text, one entry each.
    for (long unknown : {0L, 1L, 99L, -5L, 2147483647L}) {
        const PackStatus& status = table[unknown];
        EXPECT_EQ(status.image, 0) << unknown;
        EXPECT_EQ(status.text, "") << unknown;
    }
    EXPECT_EQ(table.size(), initial + 5);
    const PackStatus* first = &table[0];
    EXPECT_EQ(&table[0], first);
    EXPECT_EQ(table.size(), initial + 5);
}

TEST(PackListColumns, TheMailingIdHeaderIsTheSharedConstant)
{
    EXPECT_STREQ(PACK_LIST_HEADERS[COL_MAILING_ID], "Mailing Id");
    EXPECT_EQ(PACK_LIST_HEADERS[COL_MAILING_ID], MAILING_ID_HEADER);
    EXPECT_STREQ(PACK_LIST_HEADERS[COL_PRINTED], "Printed");
    EXPECT_STREQ(PACK_LIST_HEADERS[COL_USER], "User");
    EXPECT_EQ(DEFAULT_SORT_COLUMN, COL_PRINTED);
    EXPECT_TRUE(DEFAULT_SORT_DESCENDING);
}

TEST(PackCommandTexts, TheRuleReadsTheTableByFolderAndSelection)
{
    const std::optional<std::string> keep;
    const struct {
        int command;
        int folder;
        std::size_t selected;
        bool enabled;
        std::optional<std::string> text;
    } cases[] = {
        // Nothing selected disables, whatever the folder.
        {ID_PACK_OPEN, 0, 0, false, keep},
        {ID_PACK_RENAME, 1, 0, false, keep},
        {ID_PACK_CLONE, 2, 0, false, keep},
        // Two drafts: consolidate, and no rename.
        {ID_PACK_OPEN, 0, 1, true, "Open"},
        {ID_PACK_OPEN, 0, 2, true, "&Consolidate/Open\tEnter"},
        {ID_PACK_RENAME, 0, 2, false, keep},
        {ID_PACK_RENAME, 0, 1, true, "Rename"},
        // Several outgoing or completed mailings cannot be opened at once.
        {ID_PACK_OPEN, 3, 2, false, keep},
        {ID_PACK_OPEN, 4, 3, false, keep},
        // The search folder: restore, no delete or clone, open keeps its resource text.
        {ID_PACK_RENAME, 5, 1, true, "Restore"},
        {ID_PACK_RENAME, 5, 3, true, "Restore"},
        {ID_PACK_DELETE, 5, 1, false, keep},
        {ID_PACK_CLONE, 5, 1, false, keep},
        {ID_PACK_OPEN, 5, 1, true, keep},
        // Attachments and letterheads keep the resource texts of open, delete and clone.
        {ID_PACK_OPEN, 1, 1, true, keep},
        {ID_PACK_DELETE, 1, 2, true, keep},
        {ID_PACK_CLONE, 2, 1, true, keep},
        // Completed: never renamed; in progress: back to drafts, to completed, copied.
        {ID_PACK_RENAME, 4, 1, false, keep},
        {ID_PACK_RENAME, 4, 5, false, keep},
        {ID_PACK_RENAME, 3, 4, true, "&Return To Draft"},
        {ID_PACK_DELETE, 3, 2, true, "&Move To Completed"},
        {ID_PACK_CLONE, 4, 2, true, "&Copy As Draft"},
        // No folder selected: no entry, so the resource text.
        {ID_PACK_DELETE, FOLDER_NONE, 1, true, keep},
    };
    for (const auto& c : cases) {
        const PackCommandState state = packCommandState(c.command, c.folder, c.selected);
        EXPECT_EQ(state.enabled, c.enabled) << c.command << " in " << c.folder << " with " << c.selected;
        if (state.enabled) {
            EXPECT_EQ(state.text, c.text) << c.command << " in " << c.folder << " with " << c.selected;
        }
    }
    EXPECT_EQ(resourceTexts(ID_PACK_RENAME)->menu, std::string("&Rename\tF2"));
    EXPECT_EQ(resourceTexts(ID_PACK_CLONE)->context, std::string("&Clone"));
    EXPECT_FALSE(resourceTexts(360));
}

} // namespace
