/*
 * Edits one extraction field in a modal dialog whose real state lives in rules_; the widgets only
 * display it. A user action that affects other controls goes through change(): the controls are
 * read into the rules' values, a rule adjusts them, and the result is written back to the widgets.
 * The connected signals are ones that Qt emits for user input and not for programmatic setters, so
 * writing the widgets back does not start the handlers again. OK and the two Test buttons also
 * read the controls first and stop if that fails. On acceptance the new field stays in the rules
 * until the opener takes it.
 */
#include "preview/wizard/zones/CVLExtractionFieldDlg.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/controls/OkCancelButtons.h"
#include "preview/wizard/zones/CVLTestExtractionRegExprDlg.h"
#include "preview/wizard/zones/CVLTestValidationRegExprDlg.h"
#include "preview/wizard/zones/DialogSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using zonedlg::named;
using R = ExtractionFieldRules;

CVLExtractionFieldDlg::CVLExtractionFieldDlg(const Cfg::ExtractField& field, bool isNew, FieldConflictCheck check,
                                             QWidget* parent)
    : QDialog(parent), rules_(field, isNew, std::move(check)), name_(named(new QLineEdit, R::ID_NAME)),
      extract_(named(new QLineEdit, R::ID_EXTRACT)), dataType_(named(new QComboBox, R::ID_DATA_TYPE)),
      match_(named(new QLineEdit, R::ID_MATCH)), clean_(named(new QComboBox, R::ID_CLEAN_INVALID)),
      minCheck_(named(new QCheckBox(QStringLiteral("Min:")), R::ID_MIN_CHECK)), min_(named(new QLineEdit, R::ID_MIN)),
      maxCheck_(named(new QCheckBox(QStringLiteral("Max:")), R::ID_MAX_CHECK)), max_(named(new QLineEdit, R::ID_MAX)),
      purpose_(named(new QComboBox, R::ID_PURPOSE)),
      priorityLabel_(named(new QLabel(QStringLiteral("Priority:")), R::ID_PRIORITY_LABEL)),
      priority_(named(new QComboBox, R::ID_PRIORITY)),
      ignoreFontMetrics_(named(new QCheckBox(QStringLiteral("Ignore Font Metrics:")), R::ID_IGNORE_FONT_METRICS)),
      mustExist_(named(new QCheckBox(QStringLiteral("Must Exist:")), R::ID_MUST_EXIST)),
      grouping_(named(new QComboBox, R::ID_GROUPING)),
      ignoreCase_(named(new QCheckBox(QStringLiteral("Ignore Case")), R::ID_IGNORE_CASE)),
      ignoreExtraSpaces_(named(new QCheckBox(QStringLiteral("Ignore Extra Spaces")), R::ID_IGNORE_EXTRA_SPACES)),
      width_(named(new QLineEdit, R::ID_WIDTH)),
      makeOneLine_(named(new QCheckBox(QStringLiteral("Make One Line:")), R::ID_MAKE_ONE_LINE)),
      sendToServer_(named(new QCheckBox(QStringLiteral("Send To Server:")), R::ID_SEND_TO_SERVER)),
      default_(named(new QLineEdit, R::ID_DEFAULT)), marks_(new QButtonGroup(this))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Extraction Field"));
    // The widgets have no parent until build() puts them into the dialog's layout. showValues()
    // has to come second, because it selects combo box items and radio buttons that build()
    // creates.
    build();
    showValues();
}

CVLExtractionFieldDlg::~CVLExtractionFieldDlg() = default;

void CVLExtractionFieldDlg::build()
{
    // The item order is part of the data: readControls() stores the current index as the data
    // type. The same holds for the clean-up and grouping lists below, so new items must not be
    // inserted or moved without changing the values behind them.
    dataType_->addItems({QStringLiteral("string"), QStringLiteral("integer"), QStringLiteral("floating point"),
                         QStringLiteral("date and/or time")});
    clean_->addItems({QStringLiteral("Default (clean up only Recipient Addresses)"),
                      QStringLiteral("Remove invalid values"), QStringLiteral("Keep invalid values")});
    // This index is not stored directly. The rules translate it through purposeChanged() and
    // purposeIndex(), and both must agree with this order.
    purpose_->addItems(
        {QStringLiteral("Notification Address"), QStringLiteral("Custom Data"), QStringLiteral("Recipient Address")});
    // The user may type a priority that is not in the list, which is why it is read back as text
    // and not as an index.
    priority_->setEditable(true);
    priority_->addItems({QStringLiteral("1 (lowest)"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                         QStringLiteral("5")});
    grouping_->addItems({QStringLiteral("Disable Grouping"), QStringLiteral("Compare Values"),
                         QStringLiteral("Combine Values"), QStringLiteral("Keep Minimum Value"),
                         QStringLiteral("Keep Maximum Value"), QStringLiteral("Keep First Found"),
                         QStringLiteral("Keep Last Found"), QStringLiteral("Keep All In List")});
    for (QLineEdit* edit : {extract_, match_})
        edit->setMinimumWidth(380);

    auto* testExtract = named(new QPushButton(QStringLiteral("Test")), R::ID_TEST_EXTRACT);
    auto* testMatch = named(new QPushButton(QStringLiteral("Test")), R::ID_TEST_MATCH);
    auto* expressions = new QGridLayout;
    expressions->addWidget(new QLabel(QStringLiteral("Name:")), 0, 0);
    expressions->addWidget(name_, 0, 1, 1, 2);
    expressions->addWidget(new QLabel(QStringLiteral("Extraction Expression:")), 1, 0);
    expressions->addWidget(extract_, 1, 1);
    expressions->addWidget(testExtract, 1, 2);
    expressions->addWidget(new QLabel(QStringLiteral("Data Type:")), 2, 0);
    expressions->addWidget(dataType_, 2, 1, 1, 2);
    expressions->addWidget(new QLabel(QStringLiteral("Validation Expression:")), 3, 0);
    expressions->addWidget(match_, 3, 1);
    expressions->addWidget(testMatch, 3, 2);
    expressions->addWidget(new QLabel(QStringLiteral("Clean up invalid data")), 4, 0);
    expressions->addWidget(clean_, 4, 1, 1, 2);
    auto* bounds = new QHBoxLayout;
    bounds->addWidget(minCheck_);
    bounds->addWidget(min_);
    bounds->addSpacing(12);
    bounds->addWidget(maxCheck_);
    bounds->addWidget(max_);
    expressions->addLayout(bounds, 5, 1, 1, 2);

    auto* use = new QGridLayout;
    use->addWidget(new QLabel(QStringLiteral("Purpose")), 0, 0);
    use->addWidget(purpose_, 0, 1);
    use->addWidget(priorityLabel_, 0, 2);
    use->addWidget(priority_, 0, 3);
    use->addWidget(ignoreFontMetrics_, 1, 0, 1, 2);
    use->addWidget(mustExist_, 1, 2, 1, 2);
    use->addWidget(makeOneLine_, 2, 0, 1, 2);
    use->addWidget(sendToServer_, 2, 2, 1, 2);
    use->addWidget(new QLabel(QStringLiteral("Maximum Line Width:")), 3, 0);
    use->addWidget(width_, 3, 1);
    use->addWidget(new QLabel(QStringLiteral("Default Value:")), 3, 2);
    use->addWidget(default_, 3, 3);

    auto* groupingBox = new QGroupBox(QStringLiteral("When Grouping Letters"));
    auto* groupingLayout = new QVBoxLayout(groupingBox);
    groupingLayout->addWidget(grouping_);
    groupingLayout->addWidget(ignoreCase_);
    groupingLayout->addWidget(ignoreExtraSpaces_);
    auto* separatorBox = new QGroupBox(QStringLiteral("Separator"));
    auto* separatorLayout = new QVBoxLayout(separatorBox);
    const std::pair<int, const char*> radios[] = {{R::ID_MARK_NONE, "None"},
                                                  {R::ID_MARK_LETTER_START, "Letter Start"},
                                                  {R::ID_MARK_LETTER_PAGES, "Letter Pages"}};
    // The loop index becomes the button's id in the group, so checkedId() can be stored directly
    // as the mark. The order of the table above must therefore match the separator constants, one
    // of which is used below to find the Letter Pages button.
    for (int mark = 0; mark < 3; ++mark) {
        auto* radio = named(new QRadioButton(QString::fromLatin1(radios[mark].second)), radios[mark].first);
        marks_->addButton(radio, mark);
        separatorLayout->addWidget(radio);
    }
    auto* lower = new QHBoxLayout;
    lower->addWidget(groupingBox);
    lower->addWidget(separatorBox);

    QDialogButtonBox* buttons = okCancelButtons(*this, [this] { onOk(); });
    // Installing the outer layout on the dialog makes the widgets in the nested layouts its
    // children, which then own and delete them.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(expressions);
    layout->addLayout(use);
    layout->addLayout(lower);
    layout->addWidget(buttons);

    connect(testExtract, &QPushButton::clicked, this, [this] { onTestExtraction(); });
    connect(testMatch, &QPushButton::clicked, this, [this] { onTestValidation(); });
    connect(dataType_, &QComboBox::activated, this, [this] { change([this] { rules_.dataTypeChanged(); }); });
    // Focus is set after change() because showValues() is what enables the edit, and a disabled
    // widget cannot take the focus.
    connect(minCheck_, &QCheckBox::clicked, this, [this](bool ticked) {
        change([&] { rules_.minChecked(ticked); });
        if (ticked)
            min_->setFocus();
    });
    connect(maxCheck_, &QCheckBox::clicked, this, [this](bool ticked) {
        change([&] { rules_.maxChecked(ticked); });
        if (ticked)
            max_->setFocus();
    });
    // The index is handed over here because readControls() does not read the purpose.
    connect(purpose_, &QComboBox::activated, this,
            [this](int index) { change([&] { rules_.purposeChanged(index); }); });
    connect(grouping_, &QComboBox::activated, this, [this] { change([this] { rules_.groupingChanged(); }); });
    // A radio button emits clicked even if it was already checked. The comparison is with the mark
    // last read into the rules, so choosing Letter Pages again does not apply its rule a second
    // time.
    connect(marks_->button(Cfg::LETTER_SEPARATOR_LETTER_PAGES), &QAbstractButton::clicked, this, [this] {
        if (rules_.values().mark != Cfg::LETTER_SEPARATOR_LETTER_PAGES)
            change([this] { rules_.letterPagesChosen(); });
    });
    // Typing bypasses change() on purpose: a full showValues() would set the text again and move
    // the cursor to the end at each key, and readControls() could complain about the width in the
    // meantime. Only the expression is copied, and only the one control that depends on it is
    // refreshed.
    connect(match_, &QLineEdit::textEdited, this, [this](const QString& text) {
        rules_.values().match = text;
        rules_.matchEdited();
        clean_->setEnabled(rules_.states().cleanInvalid);
    });
}

template <class Handler>
void CVLExtractionFieldDlg::change(Handler&& handler)
{
    // When the width cannot be read, the controls go back to the last values the rules hold. This
    // also undoes the click or choice that led here, so the screen and the rules stay in step.
    if (!readControls()) {
        showValues();
        return;
    }
    handler();
    showValues();
}

int CVLExtractionFieldDlg::DoModal() { return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL; }

bool CVLExtractionFieldDlg::readControls()
{
    R::Values& v = rules_.values();
    // The width is the one input that can fail, so it is read before anything is assigned. A false
    // return therefore leaves the rules' values as they were.
    const std::optional<unsigned> width = zonedlg::readUnsigned(*width_, R::MAX_WIDTH, *this);
    if (!width)
        return false;
    v.width = *width;
    v.name = name_->text();
    v.extract = extract_->text();
    v.match = match_->text();
    v.minText = min_->text();
    v.maxText = max_->text();
    v.defaultText = default_->text();
    v.minChecked = minCheck_->isChecked();
    v.maxChecked = maxCheck_->isChecked();
    v.obligatory = mustExist_->isChecked();
    v.ignoreFontMetrics = ignoreFontMetrics_->isChecked();
    v.makeOneLine = makeOneLine_->isChecked();
    v.sendToServer = sendToServer_->isChecked();
    // checkedId() is -1 while no radio button is checked; that is stored as 0, the button "None".
    v.mark = std::max(0, marks_->checkedId());
    v.dataType = dataType_->currentIndex();
    v.grouping = grouping_->currentIndex();
    // Both a list entry such as "1 (lowest)" and a typed number arrive here as text.
    v.priority = R::readPriority(priority_->currentText());
    v.ignoreCase = ignoreCase_->isChecked();
    v.ignoreExtraSpaces = ignoreExtraSpaces_->isChecked();
    v.cleanInvalid = clean_->currentIndex();
    return true;
}

// Writes the values first and the enabled states after them. Because no connected signal reacts to
// these setters, it may be called from within a handler or from the rules.
void CVLExtractionFieldDlg::showValues()
{
    const R::Values& v = rules_.values();
    const R::States& s = rules_.states();
    name_->setText(v.name);
    extract_->setText(v.extract);
    match_->setText(v.match);
    min_->setText(v.minText);
    max_->setText(v.maxText);
    default_->setText(v.defaultText);
    width_->setText(QString::number(v.width));
    minCheck_->setChecked(v.minChecked);
    maxCheck_->setChecked(v.maxChecked);
    mustExist_->setChecked(v.obligatory);
    ignoreFontMetrics_->setChecked(v.ignoreFontMetrics);
    makeOneLine_->setChecked(v.makeOneLine);
    sendToServer_->setChecked(v.sendToServer);
    // The lookup gives null for a mark other than 0, 1 or 2, and the radio buttons then stay as
    // they are.
    if (QAbstractButton* mark = marks_->button(v.mark))
        mark->setChecked(true);
    dataType_->setCurrentIndex(v.dataType);
    grouping_->setCurrentIndex(v.grouping);
    ignoreCase_->setChecked(v.ignoreCase);
    ignoreExtraSpaces_->setChecked(v.ignoreExtraSpaces);
    clean_->setCurrentIndex(v.cleanInvalid);
    purpose_->setCurrentIndex(rules_.purposeIndex());
    const R::PriorityShown priority = rules_.priorityShown();
    // A negative item means that the priority is not in the list. Selecting index -1 clears the
    // edit text, so the text has to be set after it.
    priority_->setCurrentIndex(priority.item);
    if (priority.item < 0)
        priority_->setEditText(priority.text);
    priority_->setEnabled(priority.enabled);
    priorityLabel_->setEnabled(priority.enabled);

    clean_->setEnabled(s.cleanInvalid);
    minCheck_->setEnabled(s.minCheck);
    maxCheck_->setEnabled(s.maxCheck);
    min_->setEnabled(s.minEdit);
    max_->setEnabled(s.maxEdit);
    ignoreCase_->setEnabled(s.ignoreCase);
    ignoreExtraSpaces_->setEnabled(s.ignoreExtraSpaces);
}

void CVLExtractionFieldDlg::onOk()
{
    // Unlike change(), a failed read leaves the typed text in place, so the user can correct it.
    if (!readControls())
        return;
    // The callback lets the rules refresh the controls while they are still running, for example
    // around a prompt.
    const R::Outcome outcome = rules_.ok(zonedlg::prompts(), this, [this] { showValues(); });
    if (outcome.accepted) {
        accept();
        return;
    }
    // The rules may have changed values before refusing, so these are shown before the focus moves
    // to the control they name.
    showValues();
    if (outcome.focus != R::NO_FOCUS)
        zonedlg::focusControl(*this, outcome.focus);
}

void CVLExtractionFieldDlg::onTestExtraction()
{
    if (!readControls())
        return;
    // The rules check the values and return null if the test cannot go ahead. The pointer is only
    // borrowed for the modal test dialog and is not deleted here.
    const Cfg::ExtractField* field = rules_.prepareExtractionTest(zonedlg::prompts(), this, [this] { showValues(); });
    if (!field)
        return;
    CVLTestExtractionRegExprDlg test(this, field);
    test.DoModal();
}

void CVLExtractionFieldDlg::onTestValidation()
{
    if (!readControls())
        return;
    // The rules fill this in when they agree to the test; on false it is not used.
    std::string expression;
    if (!rules_.prepareValidationTest(zonedlg::prompts(), this, [this] { showValues(); }, expression))
        return;
    CVLTestValidationRegExprDlg test(this, R::INVALID_TEXT, expression);
    test.DoModal();
}
