#pragma once

#include "preview/qtmfc/CommandTarget.h"

#include <QWidget>

namespace qtmfc {

class Document;
class View;

// One tab of the main window: hosts one view of a document. Closing asks canCloseFrame
// first; a closed frame is destroyed with deleteLater, so that a handler running inside
// it returns first.
class ChildFrame : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    ChildFrame();
    ~ChildFrame() override;

    // Takes the view in (as the frame's only child window).
    void setView(View* view);
    View* view() const noexcept { return view_; }
    Document* document() const noexcept;

    // False keeps the frame open (unsaved changes the user wants to keep, and the like).
    virtual bool canCloseFrame() { return true; }
    // Closes unless canCloseFrame refuses; true when closed.
    bool closeFrame();
    bool closing() const noexcept { return closing_; }

protected:
    // Puts the view's window in place; by default it fills the frame.
    virtual void placeView(View* view);

signals:
    // The frame is closing; the tab groups take its tab away and the document manager
    // lets go of a document left without views.
    void frameClosing(qtmfc::ChildFrame* frame);

private:
    View* view_ = nullptr;
    bool closing_ = false;
};

} // namespace qtmfc
