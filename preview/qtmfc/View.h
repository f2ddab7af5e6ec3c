#pragma once

#include "preview/qtmfc/CommandTarget.h"
#include "preview/qtmfc/Document.h"

#include <QPointer>
#include <QWidget>

namespace qtmfc {

class ChildFrame;

// A window onto a document. It enters the document's views when made and leaves them
// when destroyed.
class View : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    explicit View(Document& document, QWidget* parent = nullptr);
    ~View() override;

    Document& document() const noexcept { return *document_; }
    // The frame the view sits in (also inside splitters of that frame), or null.
    ChildFrame* parentFrame() const;

    // The frame is in place and the document loaded: first fill.
    virtual void onInitialUpdate() { onUpdate(nullptr, 0, nullptr); }
    // The document changed (hint and object say what); by default repaints.
    virtual void onUpdate(View* sender, int hint, QObject* object);

private:
    // Guarded: a document that goes first (it is deleted later than its frames, but a
    // view may be kept elsewhere) must not be touched.
    QPointer<Document> document_;
};

} // namespace qtmfc
