/*
 * Builds the search dialog's controls, switches them on as choices are made and turns the final
 * choices into a CVLJobSearch. The constructor runs buildControls once; it leaves the criteria
 * disabled and connects the handlers. Ticking a folder starts the chain: statuses are enabled and
 * ticked, criteria open up, and the operator lists in turn open or clear their value edits. The
 * widgets themselves hold the state, and makeSearch reads most lists back by position, so the
 * order of their items is part of the logic.
 */
#include "preview/mailings/CVLJobSearchDlg.h"

#include "preview/shell/FixedTexts.h"
#include "preview/shell/StringConv.h"

#include "outside/libVLMeta/model/CVLJobSearch.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Stands first in the count and attribute operator lists, so index 0 there means no criterion and
// makeSearch looks for an index above 0.
const char* const ANY_VALUE = "is any value";
const QStringList kCountOps{QString::fromLatin1(ANY_VALUE), QStringLiteral("equals"), QStringLiteral("is bigger than"),
                            QStringLiteral("is smaller than")};
// onAttributeChanged puts these after ANY_VALUE, which makes "equals" index 1 and "contains" index
// 2; makeSearch tests for the 2.
const QStringList kTextOps{QStringLiteral("equals"), QStringLiteral("contains")};
const QStringList kDoubleSidedOps{QStringLiteral("is set"), QStringLiteral("is not set")};
// The order matters: makeSearch passes the position in this list as the colour model, so "is
// colour", shown at index 2 after ANY_VALUE, is passed as 1.
const QStringList kColourOps{QStringLiteral("is black & white"),
                             QStringLiteral("is colour"),
                             QStringLiteral("is first page color"),
                             QStringLiteral("is first page color with color attachments"),
                             QStringLiteral("is black & white with color attachments"),
                             QStringLiteral("is full color with black & white attachments")};
// Unlike the other operator lists this one has no ANY_VALUE: index 0 is already a real test,
// "exists", which needs no value.
const QStringList kFieldOps{QStringLiteral("exists"), QStringLiteral("equals"), QStringLiteral("contains")};

QString idName(int id) { return QString::number(id); }

// Creates a widget whose object name is its id, the key by which box() finds it later. The widget
// has no parent yet unless one is among the arguments; adding it to a layout of the dialog gives
// it one.
template <class W, class... Args>
W* named(int id, Args&&... args)
{
    auto* widget = new W(std::forward<Args>(args)...);
    widget->setObjectName(idName(id));
    return widget;
}

// The numbers a count edit takes: digits only.
QValidator* digitsOnly(QObject* parent)
{
    // Eighteen digits at most keep the number below 10^18, which fits 64 bits, so toULongLong in
    // makeSearch cannot overflow. Empty text is accepted too and makes makeSearch leave the count
    // out.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,18}")), parent);
}

// Clearing as well as disabling keeps a value typed for an earlier operator from coming back when
// the edit is enabled again.
void clearAndDisable(QLineEdit* edit)
{
    edit->clear();
    edit->setEnabled(false);
}

} // namespace

CVLJobSearchDlg::CVLJobSearchDlg(QWidget* parent, const QString& departmentAlias) : QDialog(parent)
{
    setObjectName(idName(DIALOG_ID));
    setWindowTitle(QStringLiteral("Search Mailings"));
    buildControls(departmentAlias);
}

CVLJobSearchDlg::~CVLJobSearchDlg() = default;

// Searches the whole tree of child widgets and gives null when no check box has that id. The
// callers use the result unchecked, so pass only ids that buildControls has created as check
// boxes.
QCheckBox* CVLJobSearchDlg::box(int id) const { return findChild<QCheckBox*>(idName(id)); }

void CVLJobSearchDlg::buildControls(const QString& departmentAlias)
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    layout->addLayout(top);

    auto* type = new QGroupBox(QStringLiteral("Type"));
    auto* typeLayout = new QGridLayout(type);
    // The order sets the place in a grid of two columns: the fourth entry, counted as 3, goes to
    // row 1, column 1. Six entries fill rows 0 to 2, which is why the button below sits in row 3.
    const struct {
        int id;
        const char* text;
    } folders[] = {{IDC_DRAFT, "Draft"},       {IDC_ATTACHMENT, "Attachment"}, {IDC_LETTERHEAD, "Letterhead"},
                   {IDC_OUTGOING, "Outgoing"}, {IDC_COMPLETED, "Completed"},   {IDC_DELETED, "Deleted"}};
    int row = 0;
    for (const auto& f : folders) {
        auto* check = named<QCheckBox>(f.id, QString::fromLatin1(f.text));
        typeLayout->addWidget(check, row / 2, row % 2);
        ++row;
        const int id = f.id;
        // The clicked signal comes from a user's click or from click(), not from setChecked().
        // Code that ticks a folder must therefore use click(), as selectAllButDeleted does, or the
        // statuses and criteria stay closed.
        connect(check, &QCheckBox::clicked, this, [this, id](bool checked) { onFolderClicked(id, checked); });
    }
    auto* selectAll = named<QPushButton>(IDC_SELECT_ALL, QStringLiteral("Select All\nBut Deleted"));
    typeLayout->addWidget(selectAll, 3, 0, 1, 2);
    connect(selectAll, &QPushButton::clicked, this, &CVLJobSearchDlg::selectAllButDeleted);
    top->addWidget(type);

    auto* status = new QGroupBox(QStringLiteral("Production Status"));
    auto* statusLayout = new QVBoxLayout(status);
    const struct {
        int id;
        const char* text;
    } statuses[] = {{IDC_ANY_LOCAL, "None (Any Local)"},
                    {IDC_SUBMITTED, "Submitted"},
                    {IDC_ON_HOLD, "On Hold"},
                    {IDC_LODGED, "Lodged"},
                    {IDC_CANCELLED, "Cancelled"}};
    for (const auto& s : statuses) {
        auto* check = named<QCheckBox>(s.id, QString::fromLatin1(s.text));
        check->setEnabled(false);
        statusLayout->addWidget(check);
    }
    top->addWidget(status);

    auto* criteria = new QGridLayout;
    layout->addLayout(criteria);
    // Builds one row of check box, date and time, and stores the two edits in the members passed
    // by reference. The row starts disabled: commonCriteria enables the check box, and ticking
    // that enables the edits through onDateBox.
    const auto datePair = [&](int row, int boxId, const char* text, int dateId, int timeId, QDateEdit*& date,
                              QTimeEdit*& time) {
        auto* check = named<QCheckBox>(boxId, QString::fromLatin1(text));
        check->setEnabled(false);
        date = named<QDateEdit>(dateId, QDate::currentDate());
        date->setCalendarPopup(true);
        date->setEnabled(false);
        time = named<QTimeEdit>(timeId, QTime(0, 0));
        time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        time->setEnabled(false);
        criteria->addWidget(check, row, 0);
        criteria->addWidget(date, row, 1);
        criteria->addWidget(time, row, 2);
        QDateEdit* d = date;
        QTimeEdit* t = time;
        connect(check, &QCheckBox::toggled, this, [this, check, d, t] { onDateBox(check, d, t); });
    };
    datePair(0, IDC_FROM, "Printed on or after", IDC_FROM_DATE, IDC_FROM_TIME, fromDate_, fromTime_);
    datePair(1, IDC_BEFORE, "Printed before", IDC_BEFORE_DATE, IDC_BEFORE_TIME, beforeDate_, beforeTime_);

    attrLabel_ = named<QLabel>(IDC_ATTR_LABEL, QStringLiteral("Attribute"));
    attr_ = named<QComboBox>(IDC_ATTR);
    // Positions are compared with ATTR_DOUBLE_SIDED and ATTR_COLOUR_MODEL, and those below 7 go to
    // the search object as they are. A new attribute therefore cannot be inserted here without
    // changing those constants and the numbering of the text attributes.
    attr_->addItems({QStringLiteral("title"), QStringLiteral("id"), QStringLiteral("comment"),
                     departmentAlias.isEmpty() ? QStringLiteral("department") : departmentAlias,
                     QStringLiteral("profile"), QStringLiteral("purchase order"), QStringLiteral("email"),
                     QStringLiteral("double sided"), QStringLiteral("colour model")});
    // Filling an empty combo box selects its first item, so the choice is taken back here. The
    // signal is not connected yet, and no handler runs.
    attr_->setCurrentIndex(-1);
    attrOp_ = named<QComboBox>(IDC_ATTR_OP);
    attrValue_ = named<QLineEdit>(IDC_ATTR_VALUE);
    criteria->addWidget(attrLabel_, 2, 0);
    criteria->addWidget(attr_, 2, 1);
    criteria->addWidget(attrOp_, 2, 2);
    criteria->addWidget(attrValue_, 2, 3);
    connect(attr_, &QComboBox::currentIndexChanged, this, &CVLJobSearchDlg::onAttributeChanged);
    connect(attrOp_, &QComboBox::currentIndexChanged, this, &CVLJobSearchDlg::onAttributeOpChanged);

    // Builds one count criterion. The operator starts at -1, nothing chosen, which makeSearch
    // treats like "is any value"; the value edit opens once an operator above index 0 is picked.
    const auto countRow = [&](int row, int labelId, const char* text, int opId, int valueId, QLabel*& label,
                              QComboBox*& op, QLineEdit*& value) {
        label = named<QLabel>(labelId, QString::fromLatin1(text));
        op = named<QComboBox>(opId);
        op->addItems(kCountOps);
        op->setCurrentIndex(-1);
        value = named<QLineEdit>(valueId);
        value->setValidator(digitsOnly(value));
        criteria->addWidget(label, row, 0);
        criteria->addWidget(op, row, 1, 1, 2);
        criteria->addWidget(value, row, 3);
        QComboBox* o = op;
        QLineEdit* v = value;
        connect(op, &QComboBox::currentIndexChanged, this, [this, o, v] { onCountOpChanged(o, v); });
    };
    countRow(3, IDC_IMPR_LABEL, "Impression count", IDC_IMPR_OP, IDC_IMPR_VALUE, imprLabel_, imprOp_, imprValue_);
    countRow(4, IDC_LETTERS_LABEL, "Letter count", IDC_LETTERS_OP, IDC_LETTERS_VALUE, lettersLabel_, lettersOp_,
             lettersValue_);

    fieldLabel_ = named<QLabel>(IDC_FIELD_LABEL, QStringLiteral("with name"));
    fieldName_ = named<QComboBox>(IDC_FIELD_NAME);
    fieldName_->setEditable(true);
    fieldName_->addItems({QString::fromUtf16(FixedTexts::ANY_FIELD), QStringLiteral("postal"), QStringLiteral("email"),
                          QStringLiteral("sms"), QStringLiteral("fax"), QStringLiteral("reference"),
                          QStringLiteral("lettermark"), QStringLiteral("pagecount"), QStringLiteral("redacttext")});
    fieldName_->setCurrentIndex(-1);
    fieldOp_ = named<QComboBox>(IDC_FIELD_OP);
    fieldOp_->addItems(kFieldOps);
    fieldOp_->setCurrentIndex(-1);
    fieldValueLabel_ = named<QLabel>(IDC_FIELD_VALUE_LABEL, QStringLiteral("the value"));
    fieldValue_ = named<QLineEdit>(IDC_FIELD_VALUE);
    matchCase_ = named<QCheckBox>(IDC_MATCH_CASE, QStringLiteral("match case"));
    auto* letterCount = new QLabel(QStringLiteral("Extracted field"));
    criteria->addWidget(letterCount, 5, 0);
    criteria->addWidget(fieldLabel_, 6, 0);
    criteria->addWidget(fieldName_, 6, 1);
    criteria->addWidget(fieldOp_, 6, 2);
    criteria->addWidget(fieldValueLabel_, 7, 0);
    criteria->addWidget(fieldValue_, 7, 1, 1, 2);
    criteria->addWidget(matchCase_, 7, 3);
    // The name can be picked or typed, so both signals lead to the same handler. One pick may call
    // it twice, which is harmless because it acts only when the operator list has to change
    // between enabled and disabled.
    connect(fieldName_, &QComboBox::currentIndexChanged, this, &CVLJobSearchDlg::onFieldNameChanged);
    connect(fieldName_, &QComboBox::editTextChanged, this, &CVLJobSearchDlg::onFieldNameChanged);
    connect(fieldOp_, &QComboBox::currentIndexChanged, this, &CVLJobSearchDlg::onFieldOpChanged);

    for (QWidget* w : std::initializer_list<QWidget*>{attrLabel_, attr_, attrOp_, attrValue_, imprLabel_, imprOp_,
                                                      imprValue_, lettersLabel_, lettersOp_, lettersValue_,
                                                      fieldLabel_, fieldName_, fieldOp_, fieldValueLabel_,
                                                      fieldValue_, matchCase_})
        w->setEnabled(false);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The buttons also carry numbers as names: 1 and 2 are the usual Windows ids of OK and Cancel.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CVLJobSearchDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CVLJobSearchDlg::reject);
    layout->addWidget(buttons);
}

// Statuses are ticked as well as enabled, so a newly ticked folder is searched with all statuses
// listed for it. One that the user had unticked is ticked again when another folder brings it in.
void CVLJobSearchDlg::enableStatuses(std::initializer_list<int> ids)
{
    for (int id : ids) {
        QCheckBox* status = box(id);
        status->setEnabled(true);
        status->setChecked(true);
    }
}

void CVLJobSearchDlg::onFolderClicked(int id, bool checked)
{
    // Unticking a folder closes nothing: statuses and criteria it opened stay as they are, since
    // another ticked folder may need them.
    if (!checked)
        return;
    switch (id) {
    case IDC_DRAFT:
        enableStatuses({IDC_ANY_LOCAL});
        letterCriteria();
        break;
    case IDC_ATTACHMENT:
    case IDC_LETTERHEAD:
        enableStatuses({IDC_ANY_LOCAL});
        commonCriteria();
        break;
    case IDC_OUTGOING:
        enableStatuses({IDC_ANY_LOCAL, IDC_SUBMITTED, IDC_ON_HOLD});
        letterCriteria();
        break;
    case IDC_COMPLETED:
        enableStatuses({IDC_SUBMITTED, IDC_ON_HOLD, IDC_LODGED, IDC_CANCELLED});
        letterCriteria();
        break;
    case IDC_DELETED:
        enableStatuses({IDC_ANY_LOCAL, IDC_SUBMITTED, IDC_ON_HOLD, IDC_LODGED, IDC_CANCELLED});
        letterCriteria();
        break;
    default:
        break;
    }
}

// Opens the criteria on letter counts and extracted fields, then the common ones. Attachments and
// letterheads skip this step and go straight to commonCriteria.
void CVLJobSearchDlg::letterCriteria()
{
    lettersLabel_->setEnabled(true);
    lettersOp_->setEnabled(true);
    if (lettersOp_->currentIndex() < 0)
        lettersOp_->setCurrentIndex(0);
    fieldLabel_->setEnabled(true);
    // The disabled state tells that this is the first call, so the blank entry is inserted just
    // once. It moves the other names down by one and lets the user go back to no field. Selecting
    // it runs onFieldNameChanged, which leaves the operator disabled.
    if (!fieldName_->isEnabled()) {
        fieldName_->insertItem(0, QString());
        fieldName_->setCurrentIndex(0);
        fieldName_->setEnabled(true);
    }
    commonCriteria();
}

// The value edit of the attribute and that of the impression count are left out on purpose: their
// operators open them. The date boxes are enabled here, but not their edits. Calling this again
// changes nothing.
void CVLJobSearchDlg::commonCriteria()
{
    for (QWidget* w : std::initializer_list<QWidget*>{box(IDC_FROM), box(IDC_BEFORE), attrLabel_, attr_, attrOp_,
                                                      imprLabel_, imprOp_})
        w->setEnabled(true);
}

void CVLJobSearchDlg::selectAllButDeleted()
{
    // Folders already ticked are skipped, because click() toggles and would untick them.
    for (int id : {IDC_DRAFT, IDC_ATTACHMENT, IDC_LETTERHEAD, IDC_OUTGOING, IDC_COMPLETED})
        if (QCheckBox* folder = box(id); !folder->isChecked())
            folder->click();
}

void CVLJobSearchDlg::onDateBox(QCheckBox* check, QDateEdit* date, QTimeEdit* time)
{
    const bool on = check->isChecked();
    date->setEnabled(on);
    time->setEnabled(on);
    if (on)
        time->setTimeRange(QTime(0, 0, 0), QTime(23, 59, 59));
}

// Offers the operators that suit the attribute: text attributes get "equals" and "contains", the
// last two their own lists, and index -1 just ANY_VALUE. The operator and its value start afresh
// on each change.
void CVLJobSearchDlg::onAttributeChanged(int index)
{
    QStringList ops{QString::fromLatin1(ANY_VALUE)};
    if (index >= 0 && index < ATTR_DOUBLE_SIDED)
        ops += kTextOps;
    else if (index == ATTR_DOUBLE_SIDED)
        ops += kDoubleSidedOps;
    else if (index == ATTR_COLOUR_MODEL)
        ops += kColourOps;
    // The second entry identifies a list: "equals", "is set" or "is black & white". Going from
    // title to id thus keeps the list, while going to double sided refills it. The two size tests
    // come first so that index 1 exists on both sides.
    if (attrOp_->count() < 2 || ops.size() < 2 || attrOp_->itemText(1) != ops[1]) {
        // Clearing and refilling would otherwise run onAttributeOpChanged on a half-built list.
        // The blocker ends with this block, before the index is set below.
        const QSignalBlocker quiet(attrOp_);
        attrOp_->clear();
        attrOp_->addItems(ops);
        // The colour model's texts are long: its drop-down is as wide as the longest.
        int width = 0;
        if (index == ATTR_COLOUR_MODEL)
            width = attrOp_->fontMetrics().horizontalAdvance(ops.back()) +
                    2 * QApplication::style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        attrOp_->view()->setMinimumWidth(width);
    }
    attrOp_->setCurrentIndex(0);
    // This has to be done directly: after a refill the index is already 0, so setting it to 0
    // emits no signal and onAttributeOpChanged does not run.
    clearAndDisable(attrValue_);
}

void CVLJobSearchDlg::onAttributeOpChanged()
{
    const int attr = attr_->currentIndex();
    // Only the text attributes compare with a typed value; for double sided and colour model the
    // operator alone is the whole criterion.
    if (attr >= 0 && attr < ATTR_DOUBLE_SIDED && attrOp_->currentIndex() > 0)
        attrValue_->setEnabled(true);
    else
        clearAndDisable(attrValue_);
}

void CVLJobSearchDlg::onCountOpChanged(QComboBox* op, QLineEdit* value)
{
    if (op->currentIndex() > 0)
        value->setEnabled(true);
    else
        clearAndDisable(value);
}

void CVLJobSearchDlg::onFieldNameChanged()
{
    const int selected = fieldName_->currentIndex();
    // No field is meant when the text is empty and either nothing or the blank first entry is
    // selected. Typed text counts as a name even while the index is still that of the blank entry.
    const bool none = fieldName_->currentText().isEmpty() &&
                      (selected < 0 || (selected == 0 && fieldName_->itemText(0).isEmpty()));
    if (none) {
        // The enabled state of the operator list guards both branches, so the reset happens once
        // per change. While "sms" is typed, the "s" opens the list at "exists" and the later
        // letters leave the chosen operator alone.
        if (fieldOp_->isEnabled()) {
            fieldOp_->setCurrentIndex(0);
            // Called directly because setCurrentIndex emits nothing when the index was 0 already.
            onFieldOpChanged();
            fieldOp_->setEnabled(false);
        }
    } else if (!fieldOp_->isEnabled()) {
        fieldOp_->setEnabled(true);
        fieldOp_->setCurrentIndex(0);
        onFieldOpChanged();
    }
}

void CVLJobSearchDlg::onFieldOpChanged()
{
    const int op = fieldOp_->currentIndex();
    // "equals" and "contains" take a value, "exists" and no choice (-1) do not. Each switch to one
    // of the two ticks "match case" again.
    if (op == 1 || op == 2) {
        fieldValue_->setEnabled(true);
        fieldValueLabel_->setEnabled(true);
        matchCase_->setEnabled(true);
        matchCase_->setChecked(true);
    } else {
        clearAndDisable(fieldValue_);
        fieldValueLabel_->setEnabled(false);
        matchCase_->setEnabled(false);
    }
}

void CVLJobSearchDlg::accept()
{
    // The search must be built before the base class closes the dialog, since a caller may read
    // search() as soon as exec() returns. Cancel does not come through here and leaves search_ as
    // it was.
    search_ = makeSearch();
    QDialog::accept();
}

// Reads the widgets into a new search object and sets only the criteria that were really chosen.
// Ticked Draft with its default status, for example, adds the folder words "new" and "draft" and
// the six codes of IDC_ANY_LOCAL.
std::shared_ptr<CVLJobSearch> CVLJobSearchDlg::makeSearch() const
{
    auto search = std::make_shared<CVLJobSearch>();
    const struct {
        int id;
        std::initializer_list<const char*> words;
    } folders[] = {{IDC_DRAFT, {"new", "draft"}}, {IDC_ATTACHMENT, {"attach"}},      {IDC_LETTERHEAD, {"letterhead"}},
                   {IDC_OUTGOING, {"upload"}},    {IDC_COMPLETED, {"submit", "final"}}, {IDC_DELETED, {"deleted"}}};
    for (const auto& f : folders)
        if (box(f.id)->isChecked())
            for (const char* word : f.words)
                search->addFolderId(word);
    const struct {
        int id;
        std::initializer_list<long> codes;
    } statuses[] = {{IDC_ANY_LOCAL, {100, 101, 102, 105, 120, -4}},
                    {IDC_SUBMITTED, {-3, -2, -1, 21}},
                    {IDC_ON_HOLD, {2}},
                    {IDC_LODGED, {7}},
                    {IDC_CANCELLED, {11}}};
    for (const auto& s : statuses)
        if (box(s.id)->isChecked())
            for (long code : s.codes)
                search->addStatus(code);

    // Gives seconds since the epoch, counted from local midnight of the date: 01:30:00 adds 5400
    // to it.
    const auto when = [](const QDateEdit* date, const QTimeEdit* time) {
        return QDateTime(date->date(), QTime(0, 0)).addSecs(QTime(0, 0).secsTo(time->time())).toSecsSinceEpoch();
    };
    if (box(IDC_FROM)->isChecked())
        search->setFrom(when(fromDate_, fromTime_));
    if (box(IDC_BEFORE)->isChecked())
        search->setTo(when(beforeDate_, beforeTime_));

    const int attr = attr_->currentIndex();
    const int attrOp = attrOp_->currentIndex();
    // An operator of -1 or 0 sets no attribute. Otherwise the meaning of the index depends on the
    // kind: for text 2 means "contains", for double sided 1 means "is set", and a colour model is
    // the index less one.
    if (attr >= 0 && attrOp > 0) {
        if (attr < ATTR_DOUBLE_SIDED)
            search->setStrAttr(attr, toUtf8(attrValue_->text()), attrOp == 2);
        else if (attr == ATTR_DOUBLE_SIDED)
            search->setDoubleSided(attrOp == 1);
        else if (attr == ATTR_COLOUR_MODEL)
            search->setColourModel(attrOp - 1);
    }
    // Taking one off skips ANY_VALUE, so "equals" is passed as 0, "is bigger than" as 1 and "is
    // smaller than" as 2. An operator without a number is ignored.
    if (imprOp_->currentIndex() > 0 && !imprValue_->text().isEmpty())
        search->setImpressions(imprValue_->text().toULongLong(), imprOp_->currentIndex() - 1);
    if (lettersOp_->currentIndex() > 0 && !lettersValue_->text().isEmpty())
        search->setLetters(lettersValue_->text().toULongLong(), lettersOp_->currentIndex() - 1);

    // The item chosen, or the text typed over it.
    const QString name = fieldName_->currentText();
    const int fieldOp = fieldOp_->currentIndex();
    if (!name.isEmpty() && fieldOp >= 0) {
        // The entry for any field is passed as an empty name, which is why a blank choice has to
        // be ruled out first. With "exists" the value is empty and the third argument is true, as
        // it is for "contains".
        const std::string fieldName = name == QString::fromUtf16(FixedTexts::ANY_FIELD) ? std::string() : toUtf8(name);
        search->setField(fieldName, toUtf8(fieldValue_->text()), fieldOp != 1, matchCase_->isChecked());
    }
    return search;
}
