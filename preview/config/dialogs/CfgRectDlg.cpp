/*
 * Shows four integers in line edits around a cross-shaped grid and returns a result code plus the
 * edited rectangle. The constructor copies the given rectangle and fills the boxes from it. OK
 * parses the boxes into a local array and replaces the copy only after the last one has parsed.
 * The buttons end the dialog with their own codes, which DoModal narrows to three results.
 */
#include "preview/config/dialogs/CfgRectDlg.h"

#include "preview/config/forms/FormWarning.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>
#include <optional>

namespace {

// The integer a box holds: optional blanks around an optionally signed decimal number
// in the int range; nothing otherwise.
std::optional<std::int32_t> boxInteger(const QLineEdit& box)
{
    bool ok = false;
    // Base 10 is fixed, so "010" reads as 10 and "0x10" is refused. Empty text and values past the
    // int range, such as 2147483648, also leave ok false.
    const int value = box.text().trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

CfgRectDlg::CfgRectDlg(QWidget* parent, const Cfg::Rect& rect) : QDialog(parent), rect_(rect)
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Print Area"));
    auto* grid = new QGridLayout(this);
    const auto addBox = [&](int id, const char* label, std::int32_t value, int row, int column) {
        auto* text = new QLabel(QString::fromLatin1(label), this);
        auto* box = new QLineEdit(QString::number(value), this);
        box->setObjectName(QString::number(id));
        box->setFixedWidth(80);
        text->setBuddy(box);
        grid->addWidget(text, row, column);
        grid->addWidget(box, row, column + 1);
        return box;
    };
    // Labels sit in the given column and boxes in the next one, so Left takes columns 0-1, Top and
    // Bottom 2-3, and Right 4-5. The button row below spans those six columns.
    top_ = addBox(TOP_ID, "Top", rect.top, 0, 2);
    left_ = addBox(LEFT_ID, "Left", rect.left, 1, 0);
    right_ = addBox(RIGHT_ID, "Right", rect.right, 1, 4);
    bottom_ = addBox(BOTTOM_ID, "Bottom", rect.bottom, 2, 2);
    auto* row = new QHBoxLayout;
    row->addStretch();
    const auto addButton = [&](int id, const char* text) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        button->setObjectName(QString::number(id));
        row->addWidget(button);
        return button;
    };
    QPushButton* ok = addButton(OK_ID, "OK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CfgRectDlg::onOK);
    connect(addButton(RESET_ID, "Reset To Inh"), &QPushButton::clicked, this, [this] { done(RESET_ID); });
    connect(addButton(CANCEL_ID, "Cancel"), &QPushButton::clicked, this, [this] { done(CANCEL_ID); });
    grid->addLayout(row, 3, 0, 1, 6);
}

QLineEdit* CfgRectDlg::edit(int id) const
{
    // Boxes are found by object name, which addBox set to the decimal id; an unknown id yields
    // nullptr.
    for (QLineEdit* box : {left_, top_, right_, bottom_})
        if (box->objectName() == QString::number(id))
            return box;
    return nullptr;
}

int CfgRectDlg::DoModal()
{
    const int result = exec();
    // Escape or closing the window makes exec() return QDialog::Rejected, which is 0 and not
    // CANCEL_ID (2), so everything but OK and Reset is folded into CANCEL_ID.
    return result == OK_ID || result == RESET_ID ? result : CANCEL_ID;
}

bool CfgRectDlg::onOK()
{
    // In the order the dialog reads its boxes.
    const std::array<QLineEdit*, 4> boxes{left_, top_, right_, bottom_};
    // Values follow the order of boxes (left, top, right, bottom) and go to the Cfg::Rect
    // constructor by index, so the two orders must change together.
    std::array<std::int32_t, 4> values{};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const std::optional<std::int32_t> value = boxInteger(*boxes[i]);
        if (!value) {
            warnUser(this, QString::fromLatin1(NOT_AN_INTEGER));
            boxes[i]->setFocus();
            boxes[i]->selectAll();
            return false;
        }
        values[i] = *value;
    }
    rect_ = Cfg::Rect(values[0], values[1], values[2], values[3]);
    done(OK_ID);
    return true;
}
