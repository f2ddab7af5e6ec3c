/*
 * Records a page's modified flag before telling the sheet, which recomputes Apply from the flags;
 * before addPage there is no sheet to tell.
 */
#include "preview/qtmfc/PropertyPage.h"

#include "preview/qtmfc/PropertySheet.h"

namespace qtmfc {

PropertyPage::PropertyPage(int dialogId, const QString& caption) : dialogId_(dialogId), caption_(caption)
{
    setObjectName(QString::number(dialogId));
}

PropertyPage::~PropertyPage() = default;

void PropertyPage::setModified(bool modified)
{
    modified_ = modified;
    if (sheet_)
        sheet_->pageModified();
}

} // namespace qtmfc
