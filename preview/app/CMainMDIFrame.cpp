#include "preview/app/CMainMDIFrame.h"

#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/TabGroups.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

CMainMDIFrame::CMainMDIFrame() : groups_(new qtmfc::TabGroups)
{
    setCentralWidget(groups_);
    QMenu* file = menuBar()->addMenu(tr("&File"));
    addCommand(file, tr("&New"), ID_FILE_NEW);
    addCommand(file, tr("&Open..."), ID_FILE_OPEN);
    addCommand(file, tr("P&rint Setup..."), ID_FILE_PRINT_SETUP);
    file->addSeparator();
    addCommand(file, tr("E&xit"), ID_APP_EXIT);
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    addCommand(help, tr("&About"), ID_APP_ABOUT);
}

QAction* CMainMDIFrame::addCommand(QMenu* menu, const QString& text, int commandId)
{
    QAction* act = menu->addAction(text);
    act->setData(commandId);
    connect(act, &QAction::triggered, this, [this, commandId] {
        if (onCommand_)
            onCommand_(commandId);
    });
    return act;
}

QAction* CMainMDIFrame::action(int commandId) const
{
    for (QAction* act : findChildren<QAction*>())
        if (act->data().toInt() == commandId)
            return act;
    return nullptr;
}

void CMainMDIFrame::setDropHandler(std::function<void(const QString&)> handler)
{
    onDrop_ = std::move(handler);
    setAcceptDrops(static_cast<bool>(onDrop_));
}

void CMainMDIFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (onDrop_ && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainMDIFrame::dropEvent(QDropEvent* event)
{
    if (takeDropped(*event->mimeData()))
        event->acceptProposedAction();
}

bool CMainMDIFrame::takeDropped(const QMimeData& data)
{
    bool taken = false;
    // Only local files: a dropped web address is no mailing.
    for (const QUrl& url : data.urls()) {
        if (onDrop_ && url.isLocalFile()) {
            onDrop_(url.toLocalFile());
            taken = true;
        }
    }
    return taken;
}
