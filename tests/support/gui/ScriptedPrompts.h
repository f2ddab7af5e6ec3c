#pragma once

#include "preview/qtmfc/FileDialogs.h"
#include "preview/qtmfc/Prompts.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace vltest {

// Boxes for tests: every box is recorded, and answered from a queue of answers (IDOK
// once the queue is empty). Install it with AppBase::setPrompts; keep the returned
// pointer to read what was shown.
class ScriptedPrompts : public qtmfc::Prompts {
public:
    int show(const qtmfc::Prompt& prompt, QWidget* parent = nullptr) override;

    void answerNext(int answer) { answers_.push_back(answer); }
    const std::vector<qtmfc::Prompt>& shown() const noexcept { return shown_; }

    // Makes one and installs it in the application object.
    static ScriptedPrompts* install();

private:
    std::deque<int> answers_;
    std::vector<qtmfc::Prompt> shown_;
};

// File choosers for tests: each call takes the next scripted answer (none: cancelled)
// and records its caption and its filter ("" for a folder).
class ScriptedFileDialogs : public qtmfc::FileDialogs {
public:
    std::optional<QString> openFile(QWidget* parent, const QString& caption, const QString& filter) override;
    std::optional<QString> saveFile(QWidget* parent, const QString& caption, const QString& suggested,
                                    const QString& filter) override;
    std::optional<QString> folder(QWidget* parent, const QString& caption, const QString& start) override;

    void answerNext(std::optional<QString> path) { answers_.push_back(std::move(path)); }
    const std::vector<QString>& captions() const noexcept { return captions_; }
    const std::vector<QString>& filters() const noexcept { return filters_; }

private:
    std::optional<QString> next(const QString& caption, const QString& filter);

    std::deque<std::optional<QString>> answers_;
    std::vector<QString> captions_;
    std::vector<QString> filters_;
};

} // namespace vltest
