#pragma once

#include <QString>

class QWidget;

namespace qtmfc {

enum class PromptIcon { None, Information, Question, Warning, Error };
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };

struct Prompt {
    QString caption;
    QString text;
    PromptIcon icon = PromptIcon::None;
    PromptButtons buttons = PromptButtons::Ok;
    // Stays above every window of the desktop, not only the program's.
    bool systemModal = false;
};

// Message boxes. The program shows every box through this interface, so tests can
// answer them and read what the user would have seen.
class Prompts {
public:
    virtual ~Prompts() = default;
    // Shows the box modally and answers the button pressed (IDOK, IDCANCEL, IDYES,
    // IDNO); closing the box answers IDCANCEL, or IDOK for a box with only OK.
    virtual int show(const Prompt& prompt, QWidget* parent = nullptr) = 0;
};

// The boxes on screen.
class QtPrompts : public Prompts {
public:
    int show(const Prompt& prompt, QWidget* parent = nullptr) override;
};

} // namespace qtmfc
