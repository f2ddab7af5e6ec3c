#include "preview/qtmfc/View.h"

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

void View::onUpdate(View*, int, QObject*) { update(); }

} // namespace qtmfc
