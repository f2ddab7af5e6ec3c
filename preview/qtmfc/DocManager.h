#pragma once

#include "preview/qtmfc/DocTemplate.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace qtmfc {

class ChildFrame;
class Document;
class TabGroups;

// The document templates (in registration order) and their open documents. A document
// lives from its opening until its last frame closes; its frames are tabs of the tab
// groups.
class DocManager : public QObject {
    Q_OBJECT
public:
    explicit DocManager(TabGroups& groups);
    ~DocManager() override;

    // Registers a template; the order of registration is how callers find them.
    DocTemplate& addTemplate(std::unique_ptr<DocTemplate> docTemplate);
    const std::vector<std::unique_ptr<DocTemplate>>& templates() const noexcept { return templates_; }

    // Opens a document of the template under the name in a new frame (a tab of the
    // active group, or of a new group). Null when the document refused the name.
    Document* openDocument(DocTemplate& docTemplate, const QString& name, bool newVerticalGroup = false);
    // The template's open documents, oldest first.
    std::vector<Document*> documents(const DocTemplate& docTemplate) const;
    // The template's open document with that name (compared exactly), or null.
    Document* findOpen(const DocTemplate& docTemplate, const QString& name) const;
    // The frame that shows the document's first view, or null.
    ChildFrame* frameOf(const Document& document) const;

signals:
    // A document was opened and its frame is in the tab groups.
    void documentOpened(qtmfc::Document* document);

private:
    void onFrameClosing(ChildFrame* frame);

    struct DeleteLater {
        void operator()(Document* document) const;
    };
    using DocumentPtr = std::unique_ptr<Document, DeleteLater>;

    TabGroups& groups_;
    std::vector<std::unique_ptr<DocTemplate>> templates_;
    std::vector<DocumentPtr> documents_;
};

} // namespace qtmfc
