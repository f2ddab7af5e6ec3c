#pragma once

#include <string>
#include <vector>

// The list folders of the all-mailings window, in the order of its folder list, and
// the folder words of the mailings each one shows.
enum CtrlFoldersIdxs : int {
    FOLDER_NONE = -1, // no folder selected, or a word that no list folder shows
    FOLDER_DRAFTS = 0,
    FOLDER_ATTACHMENTS = 1,
    FOLDER_LETTERHEADS = 2,
    FOLDER_IN_PROGRESS = 3,
    FOLDER_COMPLETED = 4,
    FOLDER_SEARCH = 5,
};

inline constexpr int LIST_FOLDER_COUNT = 6;

// The list folder that shows mailings of the folder word (compared byte for byte);
// FOLDER_NONE for any other word, the empty one included.
int packFolderIdx(const std::string& folderWord);

// The folder words the document loads for a list folder, in loading order; none for
// the search folder and for an index outside 0..5.
const std::vector<std::string>& folderWordsOf(int folder);

// The text the folder list shows for a list folder; "" outside 0..5.
const char* folderText(int folder);
