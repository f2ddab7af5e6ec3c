/*
 * Replaces message boxes and file choosers with queues of prepared answers, so no call waits for a
 * user. Each call records what it was asked before it takes the front answer. The three file
 * chooser calls go through one helper and share one queue, so a test must queue answers in the
 * order the calls come.
 */
#include "tests/support/gui/ScriptedPrompts.h"

#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"

#include <stdexcept>

namespace vltest {

int ScriptedPrompts::show(const qtmfc::Prompt& prompt, QWidget*)
{
    shown_.push_back(prompt);
    if (answers_.empty())
        return qtmfc::IDOK;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

ScriptedPrompts* ScriptedPrompts::install()
{
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    if (!app)
        throw std::logic_error("No application object to install the scripted prompts in");
    auto prompts = std::make_unique<ScriptedPrompts>();
    // Read before the move empties prompts. The caller gets a plain pointer and does not own the
    // object.
    ScriptedPrompts* raw = prompts.get();
    app->setPrompts(std::move(prompts));
    return raw;
}

std::optional<QString> ScriptedFileDialogs::next(const QString& caption, const QString& filter)
{
    captions_.push_back(caption);
    filters_.push_back(filter);
    std::optional<QString> answer;
    if (!answers_.empty()) {
        // A queued nullopt and an empty queue give the same result, a cancelled chooser.
        answer.swap(answers_.front());
        answers_.pop_front();
    }
    return answer;
}

std::optional<QString> ScriptedFileDialogs::openFile(QWidget*, const QString& caption, const QString& filter)
{
    return next(caption, filter);
}

std::optional<QString> ScriptedFileDialogs::saveFile(QWidget*, const QString& caption, const QString&,
                                                     const QString& filter)
{
    return next(caption, filter);
}

std::optional<QString> ScriptedFileDialogs::folder(QWidget*, const QString& caption, const QString&)
{
    return next(caption, QString());
}

} // namespace vltest
