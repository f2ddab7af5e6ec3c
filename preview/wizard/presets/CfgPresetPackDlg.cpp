/*
 * Edits one mailing preset, with PresetPackRules holding the working copy and judging the result.
 * fill() loads the widgets from the opening form and hides the controls that the settings leave
 * out; onOk() sends the input back through read() and rules_.apply(), which accepts it or returns
 * the text of a refusal. The four processing boxes depend on each other, so a click on one passes
 * their state through Rules::chain(), and showProcessing() writes the answer back. The delay
 * schedule and the attachments bypass the form: once their dialogs are accepted, the result goes
 * straight into rules_.preset().
 */
#include "preview/wizard/presets/CfgPresetPackDlg.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/app/CfgApp.h"
#include "preview/config/controls/ComboAutoSel.h"
#include "preview/config/controls/DepsCtrls.h"
#include "preview/shell/controls/CEditValid.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/Prompts.h"
#include "preview/shell/controls/OkCancelButtons.h"
#include "preview/wizard/attach/AttLthrdDlg.h"
#include "preview/wizard/presets/DelaySubmitOptsDlg.h"
#include "preview/wizard/presets/PresetComplements.h"
#include "preview/wizard/zones/DialogSupport.h"
#include "servicelib/cfg/SmallParts.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using zonedlg::named;
using Rules = PresetPackRules;

namespace {

// The caption gets an ID of its own so that fill() can hide it together with its field.
QLabel* label(const char* text, int id) { return named(new QLabel(QString::fromLatin1(text)), id); }

QCheckBox* check(const char* text, int id) { return named(new QCheckBox(QString::fromLatin1(text)), id); }

} // namespace

// The profiles may be null and are needed only while fill() runs. The department list is handed on
// to the DepsCtrls helper, and nameTaken moves into the rules.
CfgPresetPackDlg::CfgPresetPackDlg(QWidget* parent, const Cfg::PackPreset& preset, bool clone,
                                   const Cfg::Departments* departments, const Cfg::Profiles* profiles,
                                   Rules::NameTaken nameTaken)
    : QDialog(parent), rules_(preset, clone, std::move(nameTaken)), name_(named(new QLineEdit, Rules::ID_NAME)),
      email_(named(new QLineEdit, Rules::ID_EMAIL)), colour_(named(new QComboBox, Rules::ID_COLOUR)),
      duplex_(check("Duplex", Rules::ID_DUPLEX)), noGroup_(check("No Group", Rules::ID_NO_GROUP)),
      profile_(named(new QComboBox, Rules::ID_PROFILE)),
      priority_(check("Priority Delivery", Rules::ID_PRIORITY)), title_(named(new QLineEdit, Rules::ID_TITLE)),
      noPopup_(check("No Popup", Rules::ID_NO_POPUP)), silentExtract_(check("Silent Extract", Rules::ID_SILENT_EXTRACT)),
      silentSend_(check("Silent Send", Rules::ID_SILENT_SEND)),
      delaySubmit_(check("Delay Submit", Rules::ID_DELAY_SUBMIT)),
      options_(named(new QPushButton(QStringLiteral("Options")), Rules::ID_DELAY_OPTIONS)),
      lock_(check("Lock Mailing Options", Rules::ID_LOCK)),
      confirm_(check("Confirmation Email on Receipt", Rules::ID_CONFIRM)),
      orientation_(named(new QComboBox, Rules::ID_ORIENTATION)), json_(named(new QPlainTextEdit, Rules::ID_JSON))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Mailing Preset"));
    // Keeps Enter in a text field from clicking this button, since Qt makes buttons in a dialog
    // auto-default.
    options_->setAutoDefault(false);
    auto* depBox = new QWidget;
    // The department helper brings both a combo and an edit field. They sit side by side in
    // depBox, so that together they fill one cell of the grid.
    departments_ = std::make_unique<DepsCtrls>(&filling_, true, depBox);
    named(static_cast<QWidget*>(departments_->comboCtrl()), Rules::ID_DEP_LIST);
    named(static_cast<QWidget*>(departments_->editCtrl()), Rules::ID_DEP_EDIT);
    auto* depLayout = new QHBoxLayout(depBox);
    depLayout->setContentsMargins(0, 0, 0, 0);
    depLayout->addWidget(static_cast<QWidget*>(departments_->comboCtrl()));
    depLayout->addWidget(static_cast<QWidget*>(departments_->editCtrl()));
    auto* attachments = named(new QPushButton(QStringLiteral("Attachments And Letterheads...")), Rules::ID_ATTACHMENTS);
    attachments->setAutoDefault(false);

    auto* grid = new QGridLayout;
    int row = 0;
    // row goes up only after the right-hand widget is placed, so both land on the same line: Name
    // on row 0, the email override on row 1. New fields can be put between others without
    // renumbering.
    const auto addRow = [&](QWidget* left, QWidget* right) {
        grid->addWidget(left, row, 0);
        grid->addWidget(right, row++, 1);
    };
    // This caption has no ID, so the hiding at the end of fill() can't reach it.
    addRow(new QLabel(QStringLiteral("Name")), name_);
    addRow(label("User Email Override", Rules::ID_EMAIL_LABEL), email_);
    addRow(label("Color", Rules::ID_COLOUR_LABEL), colour_);
    addRow(label("Profile", Rules::ID_PROFILE_LABEL), profile_);
    addRow(label("Department", Rules::ID_DEP_LABEL), depBox);
    addRow(label("Title Override", Rules::ID_TITLE_LABEL), title_);
    addRow(label("Force Orientation", Rules::ID_ORIENTATION_LABEL), orientation_);
    auto* checks = new QGridLayout;
    checks->addWidget(duplex_, 0, 0);
    checks->addWidget(noGroup_, 0, 1);
    checks->addWidget(priority_, 1, 0);
    checks->addWidget(lock_, 1, 1);
    checks->addWidget(confirm_, 2, 0, 1, 2);

    auto* processingBox = named(new QGroupBox(QStringLiteral("Processing")), Rules::ID_PROCESSING);
    auto* processingLayout = new QHBoxLayout(processingBox);
    processingLayout->addWidget(noPopup_);
    processingLayout->addWidget(silentExtract_);
    processingLayout->addWidget(silentSend_);
    // A box of its own puts Delay Submit and its Options button under one ID; hiding that box
    // hides both.
    auto* delayBox = named(new QGroupBox, Rules::ID_DELAY_GROUP);
    auto* delayLayout = new QHBoxLayout(delayBox);
    delayLayout->addWidget(delaySubmit_);
    delayLayout->addWidget(options_);
    processingLayout->addWidget(delayBox);

    QDialogButtonBox* buttons = okCancelButtons(*this, [this] { onOk(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(checks);
    layout->addWidget(processingBox);
    layout->addWidget(attachments, 0, Qt::AlignLeft);
    layout->addWidget(label("Other Options (JSON)", Rules::ID_JSON_LABEL));
    layout->addWidget(json_, 1);
    layout->addWidget(buttons);

    // Pairs each box with the value that tells chain() which one was clicked.
    const std::pair<QCheckBox*, Rules::Box> chain[] = {{noPopup_, Rules::Box::NoPopup},
                                                        {silentExtract_, Rules::Box::SilentExtract},
                                                        {silentSend_, Rules::Box::SilentSend},
                                                        {delaySubmit_, Rules::Box::DelaySubmit}};
    // Uses clicked and not toggled: clicked comes from the user, while toggled would also fire on
    // each setChecked() in showProcessing() and run the chain again from inside its own update.
    for (const auto& [box, which] : chain)
        connect(box, &QCheckBox::clicked, this, [this, which](bool checked) {
            // By the time the signal arrives the box has its new state, so processing() already
            // includes the click.
            showProcessing(Rules::chain(processing(), which, checked));
        });
    connect(options_, &QPushButton::clicked, this, [this] { onOptions(); });
    connect(attachments, &QPushButton::clicked, this, [this] { OnBnClickedBtnAttsandltrhs(); });

    // Has to follow the layouts, because findChild() in fill() finds only widgets that are already
    // children of the dialog.
    fill(departments, profiles);
}

CfgPresetPackDlg::~CfgPresetPackDlg() = default;

int CfgPresetPackDlg::DoModal() { return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL; }

void CfgPresetPackDlg::fill(const Cfg::Departments* departments, const Cfg::Profiles* profiles)
{
    const Rules::Form& form = rules_.opening();
    name_->setText(form.name);
    email_->setText(form.email);
    // The order of the colours matters twice: form.colour is an index into them, and the list
    // width below is measured on the last one. The list must not be empty, as last() needs an
    // entry.
    colour_->addItems(Rules::colours());
    // The list drops down as wide as its longest entry.
    colour_->view()->setMinimumWidth(colour_->fontMetrics().horizontalAdvance(Rules::colours().last()) +
                                     2 * colour_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 1 +
                                     colour_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    colour_->setCurrentIndex(form.colour);
    duplex_->setChecked(form.duplex);
    noGroup_->setChecked(form.noGroup);
    // Without profiles the combo stays empty.
    if (profiles)
        for (const auto& p : profiles->field<Cfg::ProfFieldIdxs::VALS>().value)
            profile_->addItem(QString::fromStdString(p.value.name()));
    // findText() gives -1 for a name that isn't among the profiles, which leaves the combo with no
    // selection; read() then returns an empty profile name.
    profile_->setCurrentIndex(profile_->findText(form.profile));
    // The value and the read-only flag are set before loadDeps(), which itself is given only the
    // list.
    departments_->value = rules_.preset().department();
    departments_->readOnly = false;
    departments_->loadDeps(departments);
    priority_->setChecked(form.priority);
    title_->setText(form.title);
    // The opening state is shown as stored; chain() comes into play only with the first click.
    showProcessing(form.processing);
    lock_->setChecked(form.lock);
    confirm_->setChecked(form.confirm);
    orientation_->addItems(Rules::orientations());
    // An index again, so orientations() must keep its order between here and read().
    orientation_->setCurrentIndex(form.orientation);
    json_->setPlainText(form.json);

    // Hiding comes last and leaves the values alone, so read() still returns what a hidden control
    // was filled with. An ID with no matching widget is passed over.
    for (int id : Rules::hiddenControls(zonedlg::showCtrls()))
        if (QWidget* w = findChild<QWidget*>(QString::number(id)))
            w->setVisible(false);
}

// Writes all four boxes, not just the clicked one, since chain() may have changed the others.
void CfgPresetPackDlg::showProcessing(const Rules::Processing& p)
{
    noPopup_->setChecked(p.noPopup);
    silentExtract_->setChecked(p.silentExtract);
    silentSend_->setChecked(p.silentSend);
    delaySubmit_->setChecked(p.delaySubmit);
    // Set here and nowhere else, so Options follows Delay Submit both on opening and after each
    // click.
    options_->setEnabled(p.delaySubmit);
}

Rules::Processing CfgPresetPackDlg::processing() const
{
    // The values go in by position, and all four are bool: swapping two would still compile and
    // mix up the boxes.
    return {noPopup_->isChecked(), silentExtract_->isChecked(), silentSend_->isChecked(), delaySubmit_->isChecked()};
}

// Collects the input without checking it; the JSON stays plain text for apply() to deal with.
// Colour and orientation are list positions, -1 if nothing is selected. The department isn't part
// of the form and is passed separately by onOk().
Rules::Form CfgPresetPackDlg::read() const
{
    Rules::Form form;
    form.name = name_->text();
    form.email = email_->text();
    form.colour = colour_->currentIndex();
    form.duplex = duplex_->isChecked();
    form.noGroup = noGroup_->isChecked();
    form.profile = profile_->currentText();
    form.priority = priority_->isChecked();
    form.title = title_->text();
    form.processing = processing();
    form.lock = lock_->isChecked();
    form.confirm = confirm_->isChecked();
    form.orientation = orientation_->currentIndex();
    form.json = json_->toPlainText();
    return form;
}

void CfgPresetPackDlg::onOptions()
{
    DelaySubmitOptsDlg dialog(this, rules_.preset().delayInfo());
    // The schedule goes into the working copy at once. Unticking Delay Submit later only disables
    // the button here and doesn't remove the schedule. Cancelling the options leaves the earlier
    // one in place.
    if (dialog.DoModal() == qtmfc::IDOK)
        rules_.preset().setDelayInfo(dialog.schedule());
}

void CfgPresetPackDlg::OnBnClickedBtnAttsandltrhs()
{
    // makeJob() needs the application settings, so without them the button does nothing.
    if (!g_cfgApp)
        return;
    // The attachments sheet works on a job, not on a preset, so one is built from the working copy
    // and its result copied back on IDOK; on Cancel the job is simply dropped. Fields typed in
    // this dialog but not yet confirmed aren't in it, as they reach the preset only through
    // apply().
    std::shared_ptr<CVLJob> job = presetcomplements::makeJob(rules_.preset(), *g_cfgApp);
    AttLthrdDlg sheet(this, job);
    if (sheet.doModal() == qtmfc::IDOK)
        presetcomplements::takeBack(*job, rules_.preset());
}

void CfgPresetPackDlg::onOk()
{
    // readValue() has to run before value is used. If it returns false, the department is passed
    // on as empty.
    const std::string department = departments_->readValue() ? departments_->value : std::string();
    // Only a pass through apply() without a refusal closes the dialog. Otherwise its text is shown
    // and the widgets keep the input, so the user can correct it and press OK again.
    const Rules::Refusal refusal = rules_.apply(read(), department);
    if (!refusal) {
        accept();
        return;
    }
    zonedlg::prompts().show({QString(), refusal.text, qtmfc::PromptIcon::Warning}, this);
}
