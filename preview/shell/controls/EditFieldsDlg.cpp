/*
 * Shows one field at a time and turns the controls' signals into calls on model_, which edits
 * copy_ in place; onOk then writes copy_ back. fill rebuilds both name lists and ends in
 * showField, which writes the selected field's state into the controls. Typing goes through
 * valueEdited instead, which updates the marks but not the text. filling_ is set while code writes
 * to the controls, so that their signals are not taken for the user's input.
 */
#include "preview/shell/controls/EditFieldsDlg.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/StringConv.h"
#include "preview/shell/controls/OkCancelButtons.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

template <class W>
W* named(W* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

} // namespace

// Both pointers are dereferenced at once, so neither may be null. copy_ has to be declared before
// model_, which is built on it.
EditFieldsDlg::EditFieldsDlg(QWidget* parent, Cfg::ExtractedFields* fields, const Cfg::ExtractZones* zones)
    : QDialog(parent), fields_(fields), copy_(*fields), model_(copy_, *zones),
      name_(named(new QComboBox, ID_NAME)), value_(named(new QPlainTextEdit, ID_VALUE)),
      extracted_(named(new QPlainTextEdit, ID_EXTRACTED)),
      invalid_(named(new QLabel(QStringLiteral("Invalid Value!")), ID_INVALID)),
      toggle_(named(new QPushButton(QStringLiteral("Delete Field")), ID_TOGGLE)),
      restore_(named(new QPushButton(QStringLiteral("Restore Value")), ID_RESTORE)),
      addNew_(named(new QComboBox, ID_ADD_NEW))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Edit Fields"));
    extracted_->setReadOnly(true);
    invalid_->setStyleSheet(QStringLiteral("color: rgb(255, 11, 11); font-weight: bold"));
    invalid_->hide();
    addNew_->setPlaceholderText(QStringLiteral("Add New"));
    for (QPlainTextEdit* edit : {value_, extracted_}) {
        // Tab moves to the next control instead of entering a tab character into the value.
        edit->setTabChangesFocus(true);
        edit->setMinimumWidth(360);
        edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 4 + 12);
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), name_);
    form->addRow(QStringLiteral("Value:"), value_);
    form->addRow(QStringLiteral("Extracted Value:"), extracted_);
    form->addRow(QString(), invalid_);
    auto* actions = new QHBoxLayout;
    actions->addWidget(toggle_);
    actions->addWidget(restore_);
    actions->addStretch();
    actions->addWidget(new QLabel(QStringLiteral("Add New:")));
    actions->addWidget(addNew_);
    QDialogButtonBox* buttons = okCancelButtons(*this, [this] { onOk(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(actions);
    layout->addWidget(buttons);

    connect(name_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (filling_ || index < 0)
            return;
        model_.select(static_cast<std::size_t>(index));
        showField();
    });
    connect(value_, &QPlainTextEdit::textChanged, this, [this] {
        if (!filling_)
            valueEdited();
    });
    value_->installEventFilter(this);
    connect(toggle_, &QPushButton::clicked, this, [this] {
        model_.toggleDeleted();
        showField();
    });
    connect(restore_, &QPushButton::clicked, this, [this] {
        model_.restore();
        showField();
    });
    // activated comes from a choice by the user, so refilling the list adds nothing. The new field
    // changes both name lists, hence the full refill at the position that addNew returns.
    connect(addNew_, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        fill(model_.addNew(toUtf8(addNew_->itemText(index))));
    });
}

int EditFieldsDlg::doModal()
{
    initDialog();
    return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL;
}

void EditFieldsDlg::initDialog() { fill(0); }

void EditFieldsDlg::fill(std::size_t selection)
{
    // The first addItem makes row 0 current. Without the flag, fill(3) would have its selection
    // moved to 0 by the handler of name_ before it is read below.
    filling_ = true;
    model_.select(selection);
    name_->clear();
    // Row n must stay position n of the model, because the handler of name_ passes the row
    // straight to select; the list must not be sorted.
    for (const std::string& name : model_.names())
        name_->addItem(fromUtf8(name));
    if (model_.selected())
        name_->setCurrentIndex(static_cast<int>(*model_.selected()));
    addNew_->clear();
    for (const std::string& name : model_.addableNames())
        addNew_->addItem(fromUtf8(name));
    // With no entry current the box shows its placeholder, and the first name does not look
    // chosen.
    addNew_->setCurrentIndex(-1);
    addNew_->setEnabled(addNew_->count() > 0);
    filling_ = false;
    showField();
}

void EditFieldsDlg::showField()
{
    const EditFieldsModel::Shown shown = model_.shown();
    filling_ = true;
    value_->setPlainText(fromUtf8(shown.value));
    extracted_->setPlainText(fromUtf8(shown.extracted));
    filling_ = false;
    restore_->setEnabled(shown.restoreEnabled);
    toggle_->setEnabled(shown.toggleEnabled);
    toggle_->setText(shown.deleted ? QStringLiteral("Undelete Field") : QStringLiteral("Delete Field"));
    // A deleted field can be read but not typed into; valueEdited relies on this flag too.
    value_->setReadOnly(!shown.hasField || shown.deleted);
    invalid_->setVisible(shown.invalidShown);
    if (shown.hasField && !shown.deleted)
        value_->setFocus();
}

// Runs on each change of the text and again when the edit loses the focus. The model returns false
// for text it already holds, so the repeat does nothing. Calling showField here would set the text
// again and throw the cursor back to the start at each key.
void EditFieldsDlg::valueEdited()
{
    if (value_->isReadOnly())
        return;
    if (!model_.editValue(toUtf8(value_->toPlainText())))
        return;
    const EditFieldsModel::Shown shown = model_.shown();
    invalid_->setVisible(shown.invalidShown);
    restore_->setEnabled(shown.restoreEnabled);
}

bool EditFieldsDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == value_ && event->type() == QEvent::FocusOut && !filling_)
        valueEdited();
    // The focus event is only observed; the edit still gets it.
    return QDialog::eventFilter(watched, event);
}

// No last read of the edit is needed, as each change of its text has already gone into copy_.
void EditFieldsDlg::onOk()
{
    *fields_ = copy_;
    accept();
}
