/*
 * Holds the name and title of a document and passes changes on: titles by signal, other updates by
 * calling each view directly.
 */
#include "preview/qtmfc/Document.h"

#include "preview/qtmfc/View.h"

#include <algorithm>

namespace qtmfc {

bool Document::onOpenDocument(const QString& name)
{
    setPathName(name);
    if (title_.isEmpty())
        setTitle(name);
    return true;
}

void Document::setTitle(const QString& title)
{
    if (title == title_)
        return;
    title_ = title;
    emit titleChanged(title_);
}

void Document::updateAllViews(View* sender, int hint, QObject* object)
{
    // A view's update may close another view: walk a copy.
    const std::vector<View*> views = views_;
    // The second test skips views that left views_ during the loop; it compares pointers without
    // dereferencing them.
    for (View* view : views)
        if (view != sender && std::find(views_.begin(), views_.end(), view) != views_.end())
            view->onUpdate(sender, hint, object);
}

} // namespace qtmfc
