/*
 * Helpers shared by the zone dialogs: application-wide prompts and settings, focus by control id,
 * a small test layout and number parsing. Controls are looked up by their id written as a decimal
 * object name. The number readers give a value or nothing, and in the second case the user has
 * already been warned, so callers just stop.
 */
#include "preview/wizard/zones/DialogSupport.h"

#include "preview/app/CfgApp.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/Prompts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace zonedlg {

qtmfc::Prompts& prompts() { return qtmfc::AppBase::inst()->prompts(); }

// Null while there is no application object, so callers have to test the result.
const Cfg::ShowCtrls* showCtrls()
{
    return g_cfgApp ? &g_cfgApp->field<Cfg::AppFieldIdxs::SHOW_CTRLS>().value.value : nullptr;
}

void focusControl(QWidget& dialog, int id)
{
    // isVisibleTo also works before the dialog itself is shown, yet skips a control that is
    // hidden. An unknown id does nothing.
    if (QWidget* control = dialog.findChild<QWidget*>(QString::number(id)); control && control->isVisibleTo(&dialog)) {
        control->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->selectAll();
    }
}

// Installs the dialog's top-level layout, so the dialog must not have one yet. The caller connects
// the returned button.
QPushButton* promptEditAndTest(QDialog& dialog, const QString& prompt, QWidget* edit, int testId)
{
    auto* test = named(new QPushButton(QStringLiteral("Test")), testId);
    test->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(test);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(prompt));
    layout->addWidget(edit);
    layout->addLayout(buttons);
    return test;
}

namespace {

std::nullopt_t refuse(QLineEdit& edit, QWidget& dialog, const QString& text)
{
    prompts().show({dialog.windowTitle(), text, qtmfc::PromptIcon::Warning}, &dialog);
    edit.setFocus();
    edit.selectAll();
    return std::nullopt;
}

} // namespace

std::optional<unsigned> readUnsigned(QLineEdit& edit, unsigned max, QWidget& dialog)
{
    const QString text = edit.text().trimmed();
    bool ok = false;
    // Parsed wider than the result so that the range test sees the real number: with max 100,
    // 5000000000 is refused rather than cut down by the cast. "-5" and empty text already fail
    // here, while 0 passes.
    const qulonglong value = text.toULongLong(&ok);
    if (!ok)
        return refuse(edit, dialog, QStringLiteral("Please enter a positive integer."));
    if (value > max)
        return refuse(edit, dialog, QStringLiteral("Please enter an integer between 0 and %1.").arg(max));
    return static_cast<unsigned>(value);
}

std::optional<int> readInt(QLineEdit& edit, QWidget& dialog)
{
    bool ok = false;
    // A number outside the int range, such as 3000000000, fails like "abc" and gets the same
    // message.
    const int value = edit.text().trimmed().toInt(&ok);
    if (!ok)
        return refuse(edit, dialog, QStringLiteral("Please enter an integer."));
    return value;
}

} // namespace zonedlg
