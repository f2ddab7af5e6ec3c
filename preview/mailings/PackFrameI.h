#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CPackOptsPane;
class CVLLetter;
struct LetterSectionInf;

// What the mailing document asks of the window that shows it. The mailing window's
// frame implements it; a document in a frame without it shows its mailing in its views
// only.
class PackFrameI {
public:
    virtual ~PackFrameI() = default;

    // The options pane docked at the top; null while the frame has none.
    virtual CPackOptsPane* optsPane() = 0;
    // The preferred size of the splitter between the letters list and the rest
    // (0: the letters list gets no width).
    virtual void setLettersPaneSize(int size) = 0;
    virtual void showOptsPane(bool show) = 0;
    // The height the documents list gets under the preview (0 closes it).
    virtual void setDocsPaneSize(int size) { (void)size; }
    // Lays the panes out again after sizes or visibility changed.
    virtual void recalcLayout() = 0;
    // Runs a command on the frame's command route (the wizard's, the find-letter
    // command); nothing when no handler takes it.
    virtual void runCommand(int id) = 0;
};

// The letters list of a mailing window, as the document uses it.
class PackLettersViewI {
public:
    virtual ~PackLettersViewI() = default;
    // The letter of the selected row, or null.
    virtual CVLLetter* currentLetter() = 0;
    // Selects the first row whose letter number is n (the current row losing its
    // selection); false when there is none.
    virtual bool selectLetterNumber(long n) = 0;
    // The widths of the columns as the list keeps them (column 0 the icon column; 0: a
    // hidden column).
    virtual std::vector<int> columnWidths() const { return {}; }
};

// The documents list of a mailing window.
class PackDocsViewI {
public:
    virtual ~PackDocsViewI() = default;
    // The height the list asks for in its pane: 0 closes it.
    virtual int wantedHeight() const { return 0; }
    // The section of the current row (the one the preview shows), or null.
    virtual const LetterSectionInf* currentEntry() const { return nullptr; }
    virtual bool isFirstEntry() const { return true; }
    virtual bool hasNextEntry() const { return false; }
    // Makes another row current: -1 the previous, 1 the next, FIRST or LAST.
    static constexpr int FIRST = -1000000;
    static constexpr int LAST = 1000000;
    virtual void selectEntry(int step) { (void)step; }
};

// The page preview of a mailing window.
class PackPageViewI {
public:
    virtual ~PackPageViewI() = default;
    // Lets go of the page shown (its data belongs to the job about to change).
    virtual void dropPage() = 0;

    struct ShownPage {
        std::uint64_t index = 0;
        bool leadingExtraPage = false;
        std::uint64_t sectionPages = 0;
    };
    // The page shown and its section's page count; nothing while no section is shown.
    virtual std::optional<ShownPage> shownPage() const { return std::nullopt; }
    // Runs whenever another page (or none) is shown; the frame's status line follows it.
    std::function<void()> onShownChanged;
};

// Command ids the document runs on its frame.
namespace PackCmdIds {
inline constexpr int BACK_TO_WIZARD = 241;
inline constexpr int SUBMIT = 230;
inline constexpr int FIND_LETTER = 291;
inline constexpr int SAVE = 57603;
inline constexpr int CLOSE = 57602;
} // namespace PackCmdIds
