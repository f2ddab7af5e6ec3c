#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace qtmfc {

// File and folder choosers. The program asks through this interface, so tests can
// script the user's choice. Each answers nothing when the user cancels.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // filter: "Lettrove Files (*.vlm)" and the like; several separated by ";;".
    virtual std::optional<QString> openFile(QWidget* parent, const QString& caption, const QString& filter) = 0;
    virtual std::optional<QString> saveFile(QWidget* parent, const QString& caption, const QString& suggested,
                                            const QString& filter) = 0;
    virtual std::optional<QString> folder(QWidget* parent, const QString& caption, const QString& start) = 0;
};

// The choosers on screen.
class QtFileDialogs : public FileDialogs {
public:
    std::optional<QString> openFile(QWidget* parent, const QString& caption, const QString& filter) override;
    std::optional<QString> saveFile(QWidget* parent, const QString& caption, const QString& suggested,
                                    const QString& filter) override;
    std::optional<QString> folder(QWidget* parent, const QString& caption, const QString& start) override;
};

} // namespace qtmfc
