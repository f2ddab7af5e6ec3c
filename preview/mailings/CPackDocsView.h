#pragma once

#include "preview/mailings/PackFrameI.h"
#include "preview/qtmfc/View.h"

#include <vector>

#include "outside/libVLMeta/model/CVLLetter.h"

class QListWidget;

// The documents of the current letter under the preview: its letter sections and the
// mailing's attachments, one row each; the current row is the section the preview shows.
class CPackDocsView : public qtmfc::View, public PackDocsViewI {
    Q_OBJECT
public:
    // The height of the pane when the row's icon height cannot be had.
    static constexpr int FALLBACK_HEIGHT = 141;

    explicit CPackDocsView(qtmfc::Document& doc);

    void onUpdate(qtmfc::View* sender, int hint, QObject* object) override;

    int wantedHeight() const override;
    const LetterSectionInf* currentEntry() const override;
    bool isFirstEntry() const override;
    bool hasNextEntry() const override;
    void selectEntry(int step) override;

    const std::vector<LetterSectionInf>& entries() const noexcept { return entries_; }
    QListWidget& list() { return *list_; }

private:
    void rebuild();
    void onRowChanged(int row);

    QListWidget* list_;
    std::vector<LetterSectionInf> entries_;
    bool filling_ = false;
};
