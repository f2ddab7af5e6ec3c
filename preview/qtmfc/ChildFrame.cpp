/*
 * Hosts a view in a zero-margin layout and closes once: closeFrame announces the closing while the
 * frame and its view still exist, and destruction waits for the event loop.
 */
#include "preview/qtmfc/ChildFrame.h"

#include "preview/qtmfc/View.h"

#include <QVBoxLayout>

namespace qtmfc {

ChildFrame::ChildFrame()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

ChildFrame::~ChildFrame() = default;

void ChildFrame::setView(View* view)
{
    view_ = view;
    view->setParent(this);
    placeView(view);
}

void ChildFrame::placeView(View* view) { layout()->addWidget(view); }

Document* ChildFrame::document() const noexcept { return view_ ? &view_->document() : nullptr; }

bool ChildFrame::closeFrame()
{
    if (closing_)
        return true;
    if (!canCloseFrame())
        return false;
    // Set before the signal, so a slot that calls closeFrame again just gets true.
    closing_ = true;
    emit frameClosing(this);
    hide();
    deleteLater();
    return true;
}

} // namespace qtmfc
