/*
 * Runs the band of controls that shows the current letter's fields and the mailing's options and
 * carries the user's changes back to the job. refresh() copies the job into the controls. Changes
 * to fields and to the colour go into the job at once, while the other options stay in their
 * controls until storeEntries(); validateEntries() has to run before that, as it reads the
 * department. Filling controls sets off the same signals as typing, so updating_ is raised during
 * a fill and markChanged() ignores what comes then. The profile list is requested separately and
 * shown by setProfiles().
 */
#include "preview/mailings/CPackOptsPane.h"

#include "preview/app/CVLPreviewApp.h"
#include "preview/app/CfgApp.h"
#include "preview/config/controls/ComboAutoSel.h"
#include "preview/config/controls/DepsCtrls.h"
#include "preview/mailings/CPackMFCDoc.h"
#include "preview/mailings/PackOptsTexts.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/CommandRouter.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/View.h"
#include "preview/shell/StringConv.h"
#include "preview/shell/controls/CBtnImg.h"
#include "preview/shell/controls/CEditValid.h"
#include "preview/shell/controls/EditFieldsDlg.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/cfg/ExtractField.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/Log.h"
#include "shared/ipc/SvcProxy.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>

namespace {

// Sets the flag for the time of a fill and puts its old value back.
class UpdatingScope {
public:
    // Scopes nest, which is why the old value is saved rather than 0 put back. refresh() raises
    // the flag from 0 to 1, showFields() inside it saves 1 and restores 1, and the rest of
    // refresh() still counts as a fill; only the outer scope brings back 0.
    explicit UpdatingScope(unsigned char& flag) : flag_(flag), saved_(flag) { flag_ = 1; }
    ~UpdatingScope() { flag_ = saved_; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
    unsigned char& flag_;
    unsigned char saved_;
};

// Without an application configuration the answer is false, so the optional controls are hidden.
bool shown(int bit)
{
    return g_cfgApp && g_cfgApp->field<Cfg::AppFieldIdxs::SHOW_CTRLS>().value.value.test(static_cast<std::size_t>(bit));
}

// A missing configuration reads as "off": nothing is enforced and fields cannot be edited.
template <Cfg::AppFieldIdxs Idx>
bool appFlag()
{
    return g_cfgApp && g_cfgApp->field<Idx>().value.value;
}

// For these two kinds refresh() fills no controls and validateEntries() accepts without checking.
bool attachOrLetterhead(const CVLJob& job)
{
    return job.status == CPackMFCDoc::STATUS_ATTACHMENT || job.status == CPackMFCDoc::STATUS_LETTERHEAD;
}

// The box breaks lines at "\n" itself; a "\r" would show as a line of its own.
QString displayValue(const Cfg::ExtractedField& field) { return fromUtf8(field.valueToStr()); }

// The marks are put in front one after the other, so a field that is both edited and invalid reads
// "!*Name".
QString fieldEntry(const Cfg::ExtractedField& field)
{
    QString entry = fromUtf8(field.name());
    if (field.edited())
        entry.prepend(QLatin1Char('*'));
    if (field.valueType() == Cfg::ExtractedField::INVALID)
        entry.prepend(QLatin1Char('!'));
    return entry;
}

// Gives back the bare name, so that a selection can be found again after an edit has added or
// removed a mark: "!*Name" and "Name" both give "Name".
QString withoutMarks(QString entry)
{
    while (entry.startsWith(QLatin1Char('*')) || entry.startsWith(QLatin1Char('!')))
        entry.remove(0, 1);
    return entry;
}

// The field behind entry i of the list: the fields not deleted, in their order.
Cfg::ExtractedField* listedField(Cfg::ExtractedFields& fields, int index)
{
    // The combo box reports -1 when nothing is selected.
    if (index < 0)
        return nullptr;
    int at = 0;
    // Deleted fields take no number, just as showFields() gives them no entry; the two loops must
    // skip the same fields. With A, B (deleted) and C, index 1 gives C. An index past the last
    // kept field, such as that of the entry for editing fields, gives null.
    for (auto& [priority, field] : fields) {
        if (field.valueType() == Cfg::ExtractedField::DELETED)
            continue;
        if (at++ == index)
            return &field;
    }
    return nullptr;
}

// The object name is the kind followed by the control's id. The widget comes back with its own
// type, so creating and naming fit in one expression.
template <class Widget>
Widget* named(Widget* widget, const char* kind, int id)
{
    widget->setObjectName(QString::fromLatin1(kind) + QString::number(id));
    return widget;
}

} // namespace

CPackOptsPane::CPackOptsPane(qtmfc::ChildFrame& frame, QWidget* parent) : QWidget(parent), frame_(frame)
{
    setObjectName(QStringLiteral("dialog%1").arg(DIALOG_ID));
    // A band along the top: as high as its controls, the rest of the window below it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    buildControls();
    applyDepAlias(g_cfgApp.get());
    // Stays disabled until refresh() finds a job.
    setEnabled(false);
}

// The request for profiles shares ownership of the procedure, which can therefore outlive the
// pane; clearing its pointer keeps a late reply from reaching a destroyed pane.
CPackOptsPane::~CPackOptsPane()
{
    if (profilesProc_)
        profilesProc_->pane = nullptr;
}

void CPackOptsPane::buildControls()
{
    fields_ = named(new QComboBox(this), "combo", ID_FIELDS);
    value_ = named(new QPlainTextEdit(this), "edit", ID_VALUE);
    value_->setReadOnly(true);
    // Tab leaves the box instead of typing a tab character, and leaving the box is what stores the
    // text.
    value_->setTabChangesFocus(true);
    QFont valueFont = value_->font();
    valueFont.setFamilies({QStringLiteral("Arial Unicode MS"), valueFont.family()});
    value_->setFont(valueFont);
    // QPlainTextEdit has no signal for the end of editing, so eventFilter() watches for the loss
    // of focus instead.
    value_->installEventFilter(this);
    toLabel_ = named(new QLabel(QStringLiteral("T\nO\n"), this), "label", ID_TO_LABEL);

    emailLabel_ = named(new QLabel(QStringLiteral("Your Email"), this), "label", ID_EMAIL_LABEL);
    email_ = named(new QLineEdit(this), "edit", ID_EMAIL);
    emailLabel_->setToolTip(QString::fromLatin1(PackOptsTexts::EMAIL_TIP));
    email_->setToolTip(QString::fromLatin1(PackOptsTexts::EMAIL_TIP));
    depLabel_ = named(new QLabel(QStringLiteral("Department"), this), "label", ID_DEP_LABEL);
    depBox_ = new QWidget(this);
    // The department controls get the address of the pane's own updating_ flag, so both sides
    // share one notion of a fill in progress. The flag must live as long as they do.
    departments_ = std::make_unique<DepsCtrls>(&updating_, false, depBox_);
    named(static_cast<QWidget*>(departments_->editCtrl()), "edit", ID_DEP_EDIT);
    named(static_cast<QWidget*>(departments_->comboCtrl()), "combo", ID_DEP_LIST);
    colourLabel_ = named(new QLabel(QStringLiteral("Colour"), this), "label", ID_COLOUR_LABEL);
    colour_ = named(new QComboBox(this), "combo", ID_COLOUR);
    // The box as wide as a short entry; its list drops down as wide as the longest.
    colour_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    colour_->setMinimumContentsLength(22);
    fillColours();
    duplex_ = named(new QCheckBox(QStringLiteral("Double Sided"), this), "check", ID_DUPLEX);
    priority_ = named(new QCheckBox(QStringLiteral("Priority Delivery"), this), "check", ID_PRIORITY);
    poLabel_ = named(new QLabel(QStringLiteral("P Order"), this), "label", ID_PO_LABEL);
    po_ = named(new QLineEdit(this), "edit", ID_PO);
    profileLabel_ = named(new QLabel(QStringLiteral("Profile"), this), "label", ID_PROFILE_LABEL);
    profile_ = named(new QComboBox(this), "combo", ID_PROFILE);

    back_ = named(new CBtnImg(this), "button", ID_BACK);
    back_->setText(QStringLiteral("Back"));
    back_->setIcon(246, 244);
    back_->setTooltip(QStringLiteral("Redo letter extraction ..."));
    back_->imgAlign = CBtnImg::IMG_TOP;
    submit_ = named(new CBtnImg(this), "button", ID_SUBMIT);
    submit_->setText(QStringLiteral("Submit"));
    submit_->setIcon(247, 245);
    submit_->setTooltip(QStringLiteral("Send the mailing to our servers ..."));
    submit_->imgAlign = CBtnImg::IMG_TOP;

    // Fields on the left, the options in two columns, the two buttons on the right.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    auto* fieldsBox = fieldsBox_ = new QGridLayout;
    fieldsBox->setSpacing(2);
    fieldsBox->addWidget(toLabel_, 0, 0, 2, 1, Qt::AlignTop);
    fieldsBox->addWidget(fields_, 0, 1);
    fieldsBox->addWidget(value_, 1, 1);
    fieldsBox->setColumnStretch(1, 1);
    value_->setMinimumWidth(260);
    value_->setFixedHeight(value_->fontMetrics().lineSpacing() * 3 + 12);
    grid->addLayout(fieldsBox, 0, 0, 4, 1);
    grid->addWidget(emailLabel_, 0, 1);
    grid->addWidget(email_, 0, 2);
    grid->addWidget(depLabel_, 1, 1);
    auto* depBox = new QHBoxLayout(depBox_);
    depBox->setContentsMargins(0, 0, 0, 0);
    depBox->addWidget(departments_->editCtrl());
    depBox->addWidget(departments_->comboCtrl());
    grid->addWidget(depBox_, 1, 2);
    grid->addWidget(poLabel_, 2, 1);
    grid->addWidget(po_, 2, 2);
    grid->addWidget(profileLabel_, 3, 1);
    grid->addWidget(profile_, 3, 2);
    grid->addWidget(colourLabel_, 0, 3);
    grid->addWidget(colour_, 0, 4);
    grid->addWidget(duplex_, 1, 4);
    grid->addWidget(priority_, 2, 4);
    grid->addWidget(back_, 0, 5, 4, 1);
    grid->addWidget(submit_, 0, 6, 4, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(2, 2);
    grid->setColumnStretch(4, 2);

    // activated comes only from the user's choice, also when the same entry is chosen again. The
    // setCurrentIndex() calls made while filling therefore open no dialog and set no colour.
    connect(fields_, &QComboBox::activated, this, [this] { onFieldChosen(); });
    connect(colour_, &QComboBox::activated, this, [this] { onColourChosen(); });
    // textChanged and currentIndexChanged also fire when the code sets a value, so these
    // connections depend on updating_ being raised during every fill. The check boxes use clicked,
    // which setChecked() does not emit.
    connect(email_, &QLineEdit::textChanged, this, [this] { markChanged(); });
    connect(po_, &QLineEdit::textChanged, this, [this] { markChanged(); });
    connect(departments_->editCtrl(), &QLineEdit::textChanged, this, [this] { markChanged(); });
    connect(departments_->comboCtrl(), &QComboBox::currentIndexChanged, this, [this] { markChanged(); });
    connect(profile_, &QComboBox::currentIndexChanged, this, [this] { markChanged(); });
    connect(duplex_, &QCheckBox::clicked, this, [this] { markChanged(); });
    connect(priority_, &QCheckBox::clicked, this, [this] { markChanged(); });
    connect(back_, &QToolButton::clicked, this, [this] { sendCommand(ID_BACK); });
    connect(submit_, &QToolButton::clicked, this, [this] { sendCommand(ID_SUBMIT); });
}

// An entry's position is the colour model's number: refresh() selects by the number and
// onColourChosen() passes the index on as the mode. The order of the names must therefore match
// the models.
void CPackOptsPane::fillColours()
{
    for (const char* name : PackOptsTexts::COLOUR_MODELS)
        colour_->addItem(QString::fromLatin1(name));
    const int widest = colour_->fontMetrics().horizontalAdvance(QString::fromLatin1(PackOptsTexts::WIDEST_COLOUR_MODEL));
    // Widens only the drop-down list, so that long names are readable while the box itself stays
    // narrow.
    colour_->view()->setMinimumWidth(widest + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 1);
}

void CPackOptsPane::applyDepAlias(const Cfg::App* app)
{
    const std::string alias = app ? app->field<Cfg::AppFieldIdxs::DEP_ALIAS>().value.value : std::string();
    // No alias keeps the label "Department" and leaves the department controls without a tip from
    // here.
    if (alias.empty())
        return;
    const PackOptsTexts::LabelAndTip split = PackOptsTexts::splitDepAlias(fromUtf8(alias));
    depLabel_->setText(split.label);
    if (split.tip.isEmpty())
        return;
    depLabel_->setToolTip(split.tip);
    departments_->editCtrl()->setToolTip(split.tip);
    departments_->comboCtrl()->setToolTip(split.tip);
}

// Null when the frame has no document or one of another type; callers have to check.
CPackMFCDoc* CPackOptsPane::document() const { return dynamic_cast<CPackMFCDoc*>(frame_.document()); }

// Both conditions must hold: the preset does not lock the options and the status is at least
// STATUS_NEW. Status 100 can be edited, 99 cannot. storeEntries() applies the same test before it
// writes.
bool CPackOptsPane::editable(const CVLJob& job)
{
    return !job.packPreset.lockPackUI() && job.status >= CPackMFCDoc::STATUS_NEW;
}

bool CPackOptsPane::validEmail(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return at >= 0 && text.indexOf(QLatin1Char('.'), at + 1) >= 0;
}

// One invalid field makes the letter invalid, and so does having no field left: with every field
// deleted the loop never sets any, and the result is false.
bool CPackOptsPane::fieldsValid(const CVLLetter& letter)
{
    bool any = false;
    for (const auto& [priority, field] : letter.fields) {
        if (field.valueType() == Cfg::ExtractedField::DELETED)
            continue;
        if (field.valueType() == Cfg::ExtractedField::INVALID)
            return false;
        any = true;
    }
    return any;
}

// The document's onChange() marks the mailing modified and takes its lock in the database, so it
// must not run for values the code itself fills in.
void CPackOptsPane::markChanged()
{
    if (updating_)
        return;
    if (CPackMFCDoc* doc = document())
        doc->onChange();
}

void CPackOptsPane::sendCommand(int id)
{
    CPackMFCDoc* doc = document();
    if (!doc)
        return;
    // The Back and Submit buttons run whatever handler the document has under the button's id;
    // without one the click does nothing.
    if (const qtmfc::CommandTarget::Handler* handler = doc->commandHandler(id))
        (*handler)();
}

// ---------------------------------------------------------------- refresh

void CPackOptsPane::refresh()
{
    // The setText() and setCurrentIndex() calls below emit change signals. Without the flag,
    // merely showing a mailing would mark it modified and take its lock.
    UpdatingScope scope(updating_);
    CPackMFCDoc* doc = document();
    const std::shared_ptr<CVLJob> job = doc ? doc->job() : nullptr;
    if (!job) {
        setEnabled(false);
        return;
    }
    setEnabled(true);
    if (attachOrLetterhead(*job))
        return;
    const bool canEdit = editable(*job);
    showFields(doc, false, canEdit);

    const bool depShown = shown(BIT_DEPARTMENT);
    depLabel_->setVisible(depShown);
    depBox_->setVisible(depShown);
    if (depShown) {
        departments_->value = job->packPreset.department();
        departments_->readOnly = job->status < CPackMFCDoc::STATUS_NEW;
        departments_->loadDeps(nullptr);
        depBox_->setEnabled(canEdit);
    }

    const bool colourShown = shown(BIT_COLOUR);
    colourLabel_->setVisible(colourShown);
    colour_->setVisible(colourShown);
    colour_->setCurrentIndex(static_cast<int>(job->packPreset.colorModel()));
    colour_->setEnabled(canEdit);

    duplex_->setVisible(shown(BIT_PLEX));
    duplex_->setChecked(job->packPreset.duplex());
    duplex_->setEnabled(canEdit);

    email_->setText(fromUtf8(job->opts.userEmail));
    email_->setEnabled(canEdit);

    // 0 hides the box, 1 is ticked and 2 is not. 3 and 4 are fixed, ticked and unticked
    // respectively: the box is disabled and storeEntries() leaves the number alone.
    const int priority = job->opts.priority;
    priority_->setVisible(priority != 0);
    priority_->setChecked(priority == 1 || priority == 3);
    priority_->setEnabled(canEdit && priority != 3 && priority != 4);

    const bool poShown = shown(BIT_PO);
    poLabel_->setVisible(poShown);
    po_->setVisible(poShown);
    if (poShown) {
        po_->setText(fromUtf8(job->opts.poCode));
        po_->setEnabled(canEdit);
    }

    showProfiles(*job, shown(BIT_PROFILE));
}

void CPackOptsPane::showProfiles(const CVLJob& job, bool visible)
{
    if (!visible) {
        profileLabel_->hide();
        profile_->hide();
        return;
    }
    {
        // Clearing changes the current index, which would otherwise count as the user's change.
        UpdatingScope scope(updating_);
        profile_->clear();
    }
    // Below STATUS_NEW the profile can no longer be chosen, so the job's own profile is shown as
    // the single entry and no list is requested.
    if (job.status < CPackMFCDoc::STATUS_NEW) {
        UpdatingScope scope(updating_);
        profileLabel_->show();
        profile_->show();
        profile_->addItem(fromUtf8(job.packPreset.profile()));
        profile_->setCurrentIndex(0);
        profile_->setEnabled(false);
        return;
    }
    // One procedure is created on first use and serves all later requests. The box stays empty
    // until setProfiles() fills it.
    if (!profilesProc_)
        profilesProc_ = std::make_shared<OptsProc>(this);
    Proxies::inst().vlSvcProxy().sendCmd(
        std::make_shared<Ipc::GetProfilesCfg>(profilesProc_, Proxies::inst().cfgId(), Ipc::Inherited::Include));
}

// Runs apart from refresh(), after its scope may have ended, so it raises the flag itself. The job
// is fetched anew because the document may by now hold another one or none. The profiles must not
// be null.
void CPackOptsPane::setProfiles(std::unique_ptr<Cfg::Profiles> profiles)
{
    UpdatingScope scope(updating_);
    profiles_ = std::move(profiles);
    CPackMFCDoc* doc = document();
    const std::shared_ptr<CVLJob> job = doc ? doc->job() : nullptr;
    profile_->clear();
    const std::string chosen = job ? job->packPreset.profile() : std::string();
    int selected = -1;
    for (const auto& element : profiles_->field<Cfg::ProfFieldIdxs::VALS>().value) {
        // The count before adding is the index the entry is about to get: with A, B and C and the
        // profile B, the count is 1 when B is reached.
        if (element.value.name() == chosen)
            selected = profile_->count();
        profile_->addItem(fromUtf8(element.value.name()));
    }
    // Qt selects the first entry added to an empty combo box, so the index is set even when it is
    // -1. Otherwise a mailing whose profile is not in the list would appear to have the first one.
    profile_->setCurrentIndex(selected);
    const bool any = profile_->count() > 0;
    profileLabel_->setVisible(any);
    profile_->setVisible(any);
    profile_->setEnabled(any && job && editable(*job));
}

// ---------------------------------------------------------------- fields

void CPackOptsPane::showFields(CPackMFCDoc* doc, bool keepSelection, bool editable)
{
    // Rebuilds the field list and the value box from the current letter. With keepSelection the
    // chosen field is remembered by name, since its marks and its position may have changed; if it
    // is gone, the first kept field is selected.
    UpdatingScope scope(updating_);
    QString remembered;
    if (keepSelection && fields_->isVisibleTo(this) && fields_->currentIndex() >= 0)
        remembered = withoutMarks(fields_->currentText());
    fields_->hide();
    fields_->clear();
    CVLLetter* letter = doc ? doc->getCurrentLetter() : nullptr;
    if (!letter) {
        value_->hide();
        toLabel_->hide();
        return;
    }
    toLabel_->show();
    value_->show();
    // Kept as a member because onFieldChosen() needs it to tell whether the list ends with the
    // entry for editing fields.
    valueEditable_ = editable && appFlag<Cfg::AppFieldIdxs::EDIT_FIELDS>();
    value_->setReadOnly(true);

    Cfg::ExtractedFields& fields = letter->fields;
    const auto firstKept = std::find_if(fields.begin(), fields.end(), [](const auto& entry) {
        return entry.second.valueType() != Cfg::ExtractedField::DELETED;
    });
    if (firstKept == fields.end())
        value_->setPlainText(QString::fromLatin1(EMPTY_VALUE));

    // A deleted postal field is no value to show: the box keeps "<Empty>".
    const bool onlyPostal = fields.size() < 2 && !valueEditable_ && firstKept == fields.begin() &&
                            firstKept != fields.end() && firstKept->second.name() == Cfg::ExtractField::DefPostal().name();
    // A single postal field that cannot be edited needs no list: the list stays hidden and the
    // value stands alone.
    if (onlyPostal) {
        value_->setPlainText(displayValue(firstKept->second));
    } else {
        bool found = false;
        for (const auto& [priority, field] : fields) {
            if (field.valueType() == Cfg::ExtractedField::DELETED)
                continue;
            fields_->addItem(fieldEntry(field));
            if (!found && !remembered.isEmpty() && fromUtf8(field.name()) == remembered) {
                found = true;
                // The entry was just added, so the last index is the one of this field.
                fields_->setCurrentIndex(fields_->count() - 1);
                value_->setPlainText(displayValue(field));
            }
        }
        // Entry 0 belongs to the first field not deleted, which is the one firstKept points at.
        if (!found && firstKept != fields.end()) {
            fields_->setCurrentIndex(0);
            value_->setPlainText(displayValue(firstKept->second));
        }
        fields_->show();
        if (valueEditable_) {
            value_->setReadOnly(false);
            // Must stay last: onFieldChosen() recognises it by its position as well as its text,
            // and listedField() counts on the fields coming first.
            fields_->addItem(QString::fromLatin1(EDIT_FIELDS_ENTRY));
        }
    }
    layoutValueBox();
}

void CPackOptsPane::layoutValueBox()
{
    // The value box stands below the list while the list shows, else in its place.
    fieldsBox_->removeWidget(value_);
    if (fields_->isVisibleTo(this))
        fieldsBox_->addWidget(value_, 1, 1);
    else
        fieldsBox_->addWidget(value_, 0, 1, 2, 1);
}

void CPackOptsPane::onFieldChosen()
{
    CPackMFCDoc* doc = document();
    CVLLetter* letter = doc ? doc->getCurrentLetter() : nullptr;
    const int index = fields_->currentIndex();
    if (!letter || index < 0) {
        fields_->setCurrentIndex(-1);
        value_->clear();
        return;
    }
    // Comparing the text alone would take a field of the same name for the command. The position
    // and valueEditable_ rule that out, as the command is added last and only when editing is
    // allowed.
    if (fields_->itemText(index) == QString::fromLatin1(EDIT_FIELDS_ENTRY) && index == fields_->count() - 1 &&
        valueEditable_) {
        editFields(*doc, *letter);
        return;
    }
    if (Cfg::ExtractedField* field = listedField(letter->fields, index))
        value_->setPlainText(displayValue(*field));
}

void CPackOptsPane::editFields(CPackMFCDoc& doc, CVLLetter& letter)
{
    // The dialog gets a copy, so cancelling leaves the letter's fields as they were.
    Cfg::ExtractedFields copy = letter.fields;
    const std::shared_ptr<CVLJob> job = doc.job();
    EditFieldsDlg dialog(this, &copy, &job->extractPreset().zones());
    if (dialog.doModal() == qtmfc::IDOK) {
        // The document hears of the change before the letter is altered, so the lock is asked for
        // first. fieldsValid is then worked out from the new fields before the views are updated.
        markChanged();
        letter.fields = dialog.editedFields();
        letter.fieldsValid = fieldsValid(letter);
        doc.updateViews(nullptr, CPackMFCDoc::HINT_FIELDS);
        // The list still stands on the entry for editing fields, whose text is normally no field's
        // name, so the selection falls back to the first field.
        showFields(&doc, true, true);
        Log::Lock lock(LogPriority::Info);
        lock.logStreamLine() << "Edit fields dialog closed with \"OK\". Pack marked as changed" << std::endl;
        return;
    }
    // After a cancel the list still shows the command as chosen; it goes back to the first field,
    // or to nothing when no field is left.
    UpdatingScope scope(updating_);
    if (Cfg::ExtractedField* first = listedField(letter.fields, 0)) {
        fields_->setCurrentIndex(0);
        value_->setPlainText(displayValue(*first));
    } else {
        fields_->setCurrentIndex(-1);
        value_->clear();
    }
}

// Only listens: the event goes on to the base class, so the box still handles its loss of focus.
bool CPackOptsPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == value_ && event->type() == QEvent::FocusOut)
        onValueEdited();
    return QWidget::eventFilter(watched, event);
}

void CPackOptsPane::onValueEdited()
{
    // Refilling the box for another letter takes its focus too: that is no edit.
    if (value_->isReadOnly() || updating_)
        return;
    CPackMFCDoc* doc = document();
    CVLLetter* letter = doc ? doc->getCurrentLetter() : nullptr;
    Cfg::ExtractedField* field = letter ? listedField(letter->fields, fields_->currentIndex()) : nullptr;
    if (!field)
        return;
    QString text = value_->toPlainText();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // On false nothing is marked, validated or redrawn, so leaving the box need not make the
    // mailing modified.
    if (!field->setEditedValue(toUtf8(text), false))
        return;
    {
        // The block ends the log lock before the document and the views are called.
        Log::Lock lock(LogPriority::Info);
        lock.logStreamLine() << "Extracted field \"" << field->name() << "\" value changed in main UI" << std::endl;
    }
    markChanged();
    // Validation comes before fieldsValid(), which judges the letter by the value types of its
    // fields; the views and the list are redrawn last, from the final state.
    doc->job()->extractPreset().zones().field(field->name()).validate(*field);
    letter->fieldsValid = fieldsValid(*letter);
    doc->updateViews(nullptr, CPackMFCDoc::HINT_FIELDS);
    showFields(doc, true, true);
}

void CPackOptsPane::onColourChosen()
{
    const int index = colour_->currentIndex();
    CPackMFCDoc* doc = document();
    if (index < 0 || !doc || !doc->job())
        return;
    // Marked first, as in editFields(), so that the lock is asked for before the job changes.
    markChanged();
    doc->job()->SetColourMode(index, true);
    doc->updateViews(nullptr, CPackMFCDoc::HINT_COLOURS);
}

// ---------------------------------------------------------------- entries

bool CPackOptsPane::refuse(const QString& caption, const QString& text, QWidget* focus)
{
    qtmfc::Prompt box;
    box.caption = caption;
    box.text = text;
    box.icon = qtmfc::PromptIcon::Error;
    qtmfc::AppBase::inst()->prompts().show(box, this);
    if (focus)
        focus->setFocus();
    // Returns false in every case, so that a check can show its message and fail in one statement.
    return false;
}

// Checks department, email, profile and purchase order in that order and stops at the first
// refusal, so the user sees one message at a time. Without a job, or for an attachment or
// letterhead, there is nothing to check and the result is true.
bool CPackOptsPane::validateEntries(int mode)
{
    CPackMFCDoc* doc = document();
    const std::shared_ptr<CVLJob> job = doc ? doc->job() : nullptr;
    if (!job || attachOrLetterhead(*job))
        return true;
    // Only brings the department's value up to date for storeEntries(), which takes it from there
    // and not from the control; whether the reading succeeded does not matter here.
    if (mode == READ_ONLY) {
        departments_->readValue();
        return true;
    }
    if (shown(BIT_DEPARTMENT)) {
        const bool read = departments_->readValue();
        // An empty department is refused only when the configuration enforces one; a failed
        // reading is refused either way.
        if (!read || (appFlag<Cfg::AppFieldIdxs::ENFORCE_DEP>() && departments_->value.empty())) {
            const QString alias = departmentAlias(g_cfgApp.get());
            QString text = QStringLiteral("Please enter valid ") + alias;
            // The configured alert replaces the general text only when the user typed into the
            // edit box and the departments are checked by a pattern rather than a list.
            const Cfg::Departments* deps = departments_->deps();
            if (!departments_->listShown() && deps && !deps->field<Cfg::DepFieldIdxs::LIST_MODE>().value.value &&
                !deps->field<Cfg::DepFieldIdxs::REGEX>().value.value.empty())
                text = fromUtf8(deps->field<Cfg::DepFieldIdxs::ALERT>().value.value);
            QWidget* focus = departments_->listShown() ? static_cast<QWidget*>(departments_->comboCtrl())
                                                       : static_cast<QWidget*>(departments_->editCtrl());
            return refuse(QStringLiteral("Invalid ") + alias, text, focus);
        }
    }
    if (!validEmail(email_->text()))
        return refuse(QStringLiteral("Invalid Email"), QStringLiteral("Please enter valid email address"), email_);
    if (appFlag<Cfg::AppFieldIdxs::ENFORCE_PROFILE>() && profile_->currentText().isEmpty())
        return refuse(QStringLiteral("Invalid Profile"), QStringLiteral("Please select a profile"), profile_);
    // An estimate needs no purchase order, even where one is enforced.
    if (mode == FOR_ESTIMATE || !appFlag<Cfg::AppFieldIdxs::ENFORCE_PO>())
        return true;
    if (po_->text().isEmpty())
        return refuse(QStringLiteral("Invalid Purchase Order"), QStringLiteral("Please enter valid purchase order"), po_);
    return true;
}

// Copies the options into the job without checking them. A job that is locked or below STATUS_NEW
// is left untouched, as its controls were disabled.
void CPackOptsPane::storeEntries()
{
    CPackMFCDoc* doc = document();
    const std::shared_ptr<CVLJob> job = doc ? doc->job() : nullptr;
    if (!job || job->packPreset.lockPackUI() || job->status < CPackMFCDoc::STATUS_NEW)
        return;
    job->packPreset.setDuplex(duplex_->isChecked());
    const int priority = job->opts.priority;
    // 1 and 2 are the user's choice, ticked and unticked. 0, 3 and 4 are kept: a job with 3 shows
    // a ticked, disabled box, and writing 1 for it would lose the fixed setting.
    if (priority != 0 && priority != 3 && priority != 4)
        job->opts.priority = priority_->isChecked() ? 1 : 2;
    job->SetUserEmail(toUtf8(email_->text()));
    if (shown(BIT_DEPARTMENT))
        job->SetDepartment(departments_->value);
    // A hidden or disabled box leaves the job's profile alone, while a usable box with nothing
    // selected clears it. isVisibleTo() asks about the box within the pane, so the answer holds
    // even while the window itself is hidden.
    if (profile_->isVisibleTo(this) && profile_->isEnabled())
        job->setProfile(profile_->currentIndex() >= 0 ? toUtf8(profile_->currentText()) : std::string());
    if (po_->isVisibleTo(this) && po_->isEnabled())
        job->SetPurchaseOrderCode(toUtf8(po_->text()));
}
