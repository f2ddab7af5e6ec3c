/*
 * Asks for paths through Qt's static file dialogs, each of which blocks until the user answers,
 * and passes every answer through one conversion.
 */
#include "preview/qtmfc/FileDialogs.h"

#include <QFileDialog>

namespace qtmfc {
namespace {

// Qt reports a cancelled dialog as an empty path; mapping that to nullopt means a returned value
// is never empty.
std::optional<QString> chosen(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace

std::optional<QString> QtFileDialogs::openFile(QWidget* parent, const QString& caption, const QString& filter)
{
    return chosen(QFileDialog::getOpenFileName(parent, caption, QString(), filter));
}

std::optional<QString> QtFileDialogs::saveFile(QWidget* parent, const QString& caption, const QString& suggested,
                                               const QString& filter)
{
    return chosen(QFileDialog::getSaveFileName(parent, caption, suggested, filter));
}

std::optional<QString> QtFileDialogs::folder(QWidget* parent, const QString& caption, const QString& start)
{
    return chosen(QFileDialog::getExistingDirectory(parent, caption, start));
}

} // namespace qtmfc
