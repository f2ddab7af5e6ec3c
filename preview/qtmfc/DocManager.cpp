/*
 * Opens documents from templates and lets them go once no open frame shows them. openDocument
 * builds document, frame and view, passes the view to the frame, the document to documents_ and
 * the frame to the tab groups; onFrameClosing later ends the document's life. The lookups search
 * documents_ or the groups' frames afresh, so no second index has to be kept in step.
 */
#include "preview/qtmfc/DocManager.h"

#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/Document.h"
#include "preview/qtmfc/TabGroups.h"
#include "preview/qtmfc/View.h"

#include <algorithm>

namespace qtmfc {

DocTemplate::DocTemplate(int resourceId, DocumentFactory document, FrameFactory frame, ViewFactory view)
    : resourceId_(resourceId),
      makeDocument_(std::move(document)),
      makeFrame_(std::move(frame)),
      makeView_(std::move(view))
{
}

// Defined here, where Document is complete; the header only declares it.
void DocManager::DeleteLater::operator()(Document* document) const { document->deleteLater(); }

DocManager::DocManager(TabGroups& groups) : groups_(groups) {}

DocManager::~DocManager() = default;

DocTemplate& DocManager::addTemplate(std::unique_ptr<DocTemplate> docTemplate)
{
    templates_.push_back(std::move(docTemplate));
    return *templates_.back();
}

Document* DocManager::openDocument(DocTemplate& docTemplate, const QString& name, bool newVerticalGroup)
{
    std::unique_ptr<Document> document = docTemplate.makeDocument_();
    document->template_ = &docTemplate;
    // The document is still held locally and has no frame or view yet, so a refusal leaves nothing
    // to undo.
    if (!document->onOpenDocument(name))
        return nullptr;
    std::unique_ptr<ChildFrame> frame = docTemplate.makeFrame_();
    std::unique_ptr<View> view = docTemplate.makeView_(*document);
    View* shown = view.get();
    frame->setView(view.release());
    frame->setWindowTitle(document->title());
    connect(document.get(), &Document::titleChanged, frame.get(), &QWidget::setWindowTitle);
    connect(frame.get(), &ChildFrame::frameClosing, this, &DocManager::onFrameClosing);
    Document* opened = document.get();
    // Listed before its frame joins the groups, so code that runs during addFrame can already find
    // it. The view's first update follows once the frame is in place, and documentOpened comes
    // last.
    documents_.emplace_back(document.release());
    groups_.addFrame(frame.release(), newVerticalGroup);
    shown->onInitialUpdate();
    emit documentOpened(opened);
    return opened;
}

std::vector<Document*> DocManager::documents(const DocTemplate& docTemplate) const
{
    std::vector<Document*> found;
    for (const DocumentPtr& document : documents_)
        if (document->docTemplate() == &docTemplate)
            found.push_back(document.get());
    return found;
}

Document* DocManager::findOpen(const DocTemplate& docTemplate, const QString& name) const
{
    for (Document* document : documents(docTemplate))
        if (document->pathName() == name)
            return document;
    return nullptr;
}

ChildFrame* DocManager::frameOf(const Document& document) const
{
    for (ChildFrame* frame : groups_.frames())
        if (frame->document() == &document)
            return frame;
    return nullptr;
}

void DocManager::onFrameClosing(ChildFrame* frame)
{
    Document* document = frame->document();
    if (!document)
        return;
    // A closed frame lingers until deleteLater takes effect, so its view may still be listed;
    // closing() discounts it. With frames A and B on one document, closing A stops here because B
    // is open, and closing B goes on even if A still exists. A view without a parent frame keeps
    // the document open.
    const bool lastView = std::all_of(document->views().begin(), document->views().end(), [frame](View* view) {
        ChildFrame* host = view->parentFrame();
        return host == frame || (host && host->closing());
    });
    if (!lastView)
        return;
    // Runs while the document is still in documents_ and the closing frame still has its view.
    document->onCloseDocument();
    // Deleted later, once the running handlers are out; the view, deleted with its
    // frame, checks that its document still lives.
    std::erase_if(documents_, [document](const DocumentPtr& held) { return held.get() == document; });
}

} // namespace qtmfc
