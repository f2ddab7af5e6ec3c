/*
 * Pushes a wait cursor onto Qt's override stack and pops it when destroyed.
 */
#include "preview/qtmfc/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace qtmfc {

WaitCursor::WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

WaitCursor::~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }

} // namespace qtmfc
