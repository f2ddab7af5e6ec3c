#pragma once

#include <QScrollArea>

class QLabel;

namespace CfgUI {

// A configuration part form as the document and the frame see it, whatever its part:
// a scroll area whose page holds the form's controls and the "Loading ..." text (1452),
// which is the only visible child of the page while the part loads.
class CfgFormViewBase : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int LOADING_ID = 1452;

    CfgFormViewBase(int formId, QWidget* parent);

    // The shown item's part is loaded and the user changed a control since it was shown.
    virtual bool isModified() const = 0;
    // Lets go of the loader and of the item (the form then shows nothing).
    virtual void release() = 0;
    // Fills the controls from the shown item's part (already combined).
    virtual void showPart() = 0;
    // Marks the shown item and every ancestor changed.
    virtual void setChanged() = 0;
    // Writes the controls' values into the shown item's part.
    virtual void updateInfImpl() = 0;
    // The loader in flight, if any, is detached so its replies do nothing.
    virtual void detachProc() = 0;
    // The user changed a control since showPart.
    virtual bool hasChanges() const = 0;

    // The widget that holds the form's controls.
    QWidget* page() const noexcept { return page_; }
    QLabel* loadingLabel() const noexcept { return loading_; }

    // Called by the controls when the user edits one.
    void onCfgFormChanged() { emit cfgFormChanged(); }
    // The form that holds widget, or null.
    static CfgFormViewBase* formOf(QWidget* widget);

signals:
    // The user edited a control of the form.
    void cfgFormChanged();

protected:
    // Shows every control of the page and hides "Loading ...", or the other way round.
    void showControls(bool show);

private:
    QWidget* page_;
    QLabel* loading_;
};

// Turns a widget's painting back on and asks for one repaint of all of it.
void resumeRedraw(QWidget& window);

// Painting of a widget off for a scope; resumeRedraw at its end, also after a throw.
class RedrawPause {
public:
    explicit RedrawPause(QWidget& window) : window_(window) { window_.setUpdatesEnabled(false); }
    ~RedrawPause() { resumeRedraw(window_); }
    RedrawPause(const RedrawPause&) = delete;
    RedrawPause& operator=(const RedrawPause&) = delete;

private:
    QWidget& window_;
};

} // namespace CfgUI
