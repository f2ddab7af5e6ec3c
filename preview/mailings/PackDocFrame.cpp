/*
 * Shows the options pane in a mailing window's layout and passes command ids and the question
 * whether it may close on to the attached document.
 */
#include "preview/mailings/PackDocFrame.h"

#include "preview/mailings/CPackMFCDoc.h"
#include "preview/mailings/CPackOptsPane.h"

#include <QLayout>

PackDocFrame::PackDocFrame() : pane_(new CPackOptsPane(*this, this)) { layout()->addWidget(pane_); }

void PackDocFrame::showOptsPane(bool show) { pane_->setVisible(show); }

void PackDocFrame::recalcLayout() { layout()->activate(); }

void PackDocFrame::runCommand(int id)
{
    if (qtmfc::Document* doc = document())
        if (const qtmfc::CommandTarget::Handler* handler = doc->commandHandler(id))
            (*handler)();
}

bool PackDocFrame::canCloseFrame()
{
    // Without a document, or with one of another type, nobody can object and the frame may close.
    auto* doc = dynamic_cast<CPackMFCDoc*>(document());
    return !doc || doc->CanCloseFrame(*this);
}
