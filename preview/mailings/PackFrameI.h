#pragma once

class CPackOptsPane;
class CVLLetter;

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
};

// The documents list of a mailing window.
class PackDocsViewI {
public:
    virtual ~PackDocsViewI() = default;
};

// The page preview of a mailing window.
class PackPageViewI {
public:
    virtual ~PackPageViewI() = default;
    // Lets go of the page shown (its data belongs to the job about to change).
    virtual void dropPage() = 0;
};

// Command ids the document runs on its frame.
namespace PackCmdIds {
inline constexpr int BACK_TO_WIZARD = 241;
inline constexpr int SUBMIT = 230;
inline constexpr int FIND_LETTER = 291;
inline constexpr int SAVE = 57603;
inline constexpr int CLOSE = 57602;
} // namespace PackCmdIds
