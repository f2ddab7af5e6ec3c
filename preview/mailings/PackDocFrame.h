#pragma once

#include "preview/mailings/PackFrameI.h"
#include "preview/qtmfc/ChildFrame.h"

// The mailing window until its full frame exists: the options pane along the top, the
// document's view below it; it asks the document before it closes and runs the
// commands the document asks for through the document's own handlers.
class PackDocFrame : public qtmfc::ChildFrame, public PackFrameI {
public:
    PackDocFrame();

    CPackOptsPane* optsPane() override { return pane_; }
    void setLettersPaneSize(int) override {}
    void showOptsPane(bool show) override;
    void recalcLayout() override;
    void runCommand(int id) override;
    bool canCloseFrame() override;

private:
    CPackOptsPane* pane_;
};
