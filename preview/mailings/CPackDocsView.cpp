/*
 * Lists the sections of the current letter and tells the other views when another row becomes
 * current. Document hints lead to rebuild, which makes the preview drop its page, refills entries_
 * and the list widget side by side, sizes the pane and selects the first row. Row numbers index
 * entries_ directly, so both must be filled in the same order. While filling_ is set, row changes
 * go unreported.
 */
#include "preview/mailings/CPackDocsView.h"

#include "preview/mailings/CPackMFCDoc.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLSection.h"

#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

CPackDocsView::CPackDocsView(qtmfc::Document& doc) : qtmfc::View(doc), list_(new QListWidget(this))
{
    setObjectName(QStringLiteral("packDocsView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    list_->setFlow(QListView::LeftToRight);
    list_->setWrapping(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(list_, &QListWidget::currentRowChanged, this, &CPackDocsView::onRowChanged);
}

void CPackDocsView::onUpdate(qtmfc::View*, int hint, QObject*)
{
    if (hint == CPackMFCDoc::HINT_JOB || hint == CPackMFCDoc::HINT_CURRENT_LETTER ||
        hint == CPackMFCDoc::HINT_ATTACHMENTS || hint == CPackMFCDoc::HINT_PAGES)
        rebuild();
}

void CPackDocsView::rebuild()
{
    auto* doc = dynamic_cast<CPackMFCDoc*>(&document());
    CVLLetter* letter = doc ? doc->getCurrentLetter() : nullptr;
    // The preview lets go of its page before the sections it points into change.
    for (qtmfc::View* view : document().views())
        if (auto* page = dynamic_cast<PackPageViewI*>(view))
            page->dropPage();
    // Clearing and filling can change the current row; without the flag the views would be told
    // about a half-built list.
    filling_ = true;
    list_->clear();
    entries_.clear();
    if (doc && doc->job() && letter)
        entries_ = letter->sectionInfos(*doc->job());
    for (const LetterSectionInf& entry : entries_) {
        // An entry without a section is still listed, with 0 pages.
        const std::uint64_t pages = entry.sect ? entry.sect->GetPageCount(false, false) : 0;
        list_->addItem(QStringLiteral("%1 (%2)").arg(QString::fromStdString(entry.GetTITLE())).arg(pages));
    }
    filling_ = false;
    if (doc)
        if (PackFrameI* frame = doc->packFrame())
            frame->setDocsPaneSize(wantedHeight());
    if (!entries_.empty())
        list_->setCurrentRow(0);
    // The direct call makes sure the views hear of an empty list too, where no row gets selected.
    onRowChanged(entries_.empty() ? -1 : 0);
}

void CPackDocsView::onRowChanged(int)
{
    if (filling_)
        return;
    if (auto* doc = dynamic_cast<CPackMFCDoc*>(&document()))
        doc->updateViews(this, CPackMFCDoc::HINT_DOCS_ROW);
}

int CPackDocsView::wantedHeight() const
{
    // A single document needs no choice, so the pane closes. Otherwise it is two rows high: items
    // of 60 pixels give 120.
    if (entries_.size() < 2)
        return 0;
    const QRect item = list_->visualItemRect(list_->item(0));
    return item.height() > 0 ? 2 * item.height() : FALLBACK_HEIGHT;
}

const LetterSectionInf* CPackDocsView::currentEntry() const
{
    const int row = list_->currentRow();
    // No current row (-1) gives null, as does a row beyond the entries.
    return row >= 0 && row < static_cast<int>(entries_.size()) ? &entries_[static_cast<std::size_t>(row)] : nullptr;
}

bool CPackDocsView::isFirstEntry() const { return list_->currentRow() <= 0; }

bool CPackDocsView::hasNextEntry() const { return list_->currentRow() + 1 < static_cast<int>(entries_.size()); }

void CPackDocsView::selectEntry(int step)
{
    if (entries_.empty())
        return;
    const int last = static_cast<int>(entries_.size()) - 1;
    int row = list_->currentRow();
    // FIRST and LAST are tested before the arithmetic because they are markers, not distances.
    // Other steps stop at the ends: from row 2 of 4 a step of 3 gives row 3.
    if (step == FIRST)
        row = 0;
    else if (step == LAST)
        row = last;
    else
        row = std::clamp(row + step, 0, last);
    list_->setCurrentRow(row);
}
