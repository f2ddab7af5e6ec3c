/*
 * Builds the scrollable page shared by the part forms and switches it between its controls and the
 * loading text, which is created as a child of the page and starts hidden.
 */
#include "preview/config/forms/CfgFormViewBase.h"

#include <QLabel>

namespace CfgUI {

CfgFormViewBase::CfgFormViewBase(int formId, QWidget* parent)
    : QScrollArea(parent), page_(new QWidget), loading_(new QLabel(QStringLiteral("Loading ..."), page_))
{
    setObjectName(QString::number(formId));
    loading_->setObjectName(QString::number(LOADING_ID));
    loading_->move(12, 12);
    loading_->hide();
    setWidget(page_);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

CfgFormViewBase* CfgFormViewBase::formOf(QWidget* widget)
{
    for (QWidget* at = widget; at; at = at->parentWidget())
        if (auto* form = qobject_cast<CfgFormViewBase*>(at))
            return form;
    return nullptr;
}

// Only direct children are switched, as nested widgets follow their parent. Windows such as open
// dialogs are left alone.
void CfgFormViewBase::showControls(bool show)
{
    for (QObject* child : page_->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget != loading_ && !widget->isWindow())
            widget->setVisible(show);
    loading_->setVisible(!show);
}

void resumeRedraw(QWidget& window)
{
    window.setUpdatesEnabled(true);
    window.update();
}

} // namespace CfgUI
