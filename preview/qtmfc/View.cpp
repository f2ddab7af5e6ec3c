/*
 * Keeps the document's list of views in step with the views alive; the destructor skips this when
 * the document went first and the guarded pointer is null.
 */
#include "preview/qtmfc/View.h"

#include "preview/qtmfc/ChildFrame.h"

#include <algorithm>

namespace qtmfc {

View::View(Document& document, QWidget* parent) : QWidget(parent), document_(&document)
{
    document_->views_.push_back(this);
}

View::~View()
{
    if (document_)
        std::erase(document_->views_, this);
}

ChildFrame* View::parentFrame() const
{
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* frame = qobject_cast<ChildFrame*>(up))
            return frame;
    return nullptr;
}

// Only schedules a repaint, whatever the hint.
void View::onUpdate(View*, int, QObject*) { update(); }

} // namespace qtmfc
