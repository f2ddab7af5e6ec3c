/*
 * Translates between the folder words of mailings and the indexes of the list folders, and gives
 * each folder its display text. All of it rests on constant tables, and an unknown word or index
 * gives a neutral result instead of an error.
 */
#include "preview/mailings/PackFolders.h"

#include <array>
#include <string_view>

namespace {

struct WordFolder {
    std::string_view word;
    int folder;
};

// Must agree with the table in folderWordsOf, which is the reverse direction: "submit" and "final"
// both give 4 here, and folder 4 lists both there. "deleted" gives the same result as an unknown
// word.
constexpr std::array<WordFolder, 8> kWords{{
    {"new", FOLDER_DRAFTS},
    {"draft", FOLDER_DRAFTS},
    {"attach", FOLDER_ATTACHMENTS},
    {"letterhead", FOLDER_LETTERHEADS},
    {"upload", FOLDER_IN_PROGRESS},
    {"submit", FOLDER_COMPLETED},
    {"final", FOLDER_COMPLETED},
    {"deleted", FOLDER_NONE},
}};

constexpr std::array<const char*, LIST_FOLDER_COUNT> kTexts{"Drafts",      "Attachments", "Letterheads",
                                                            "In Progress", "Completed",   "Search"};

} // namespace

int packFolderIdx(const std::string& folderWord)
{
    for (const WordFolder& entry : kWords)
        if (entry.word == folderWord)
            return entry.folder;
    return FOLDER_NONE;
}

const std::vector<std::string>& folderWordsOf(int folder)
{
    static const std::array<std::vector<std::string>, LIST_FOLDER_COUNT> words{{
        {"new", "draft"},
        {"attach"},
        {"letterhead"},
        {"upload"},
        {"submit", "final"},
        {},
    }};
    // Static because the function returns a reference, which must stay valid after the call.
    static const std::vector<std::string> none;
    return folder >= 0 && folder < LIST_FOLDER_COUNT ? words[static_cast<std::size_t>(folder)] : none;
}

const char* folderText(int folder)
{
    return folder >= 0 && folder < LIST_FOLDER_COUNT ? kTexts[static_cast<std::size_t>(folder)] : "";
}
