/*
 * Builds the results page's two widgets and refills them on each activation from the mailing held
 * by the owning sheet. Activation takes the mailing's first letter page, lets
 * zonetest::previewPage draw and extract it, and returns SKIP at the first step that fails, so the
 * widgets, fields_ and the sheet's buttons change only after a success. The page's data must be
 * loaded beforehand, and a successful activation releases it. Choosing a name afterwards only
 * looks its value up in fields_; nothing is drawn again.
 */
#include "preview/wizard/zonetest/WizShowExtrPage.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "preview/qtmfc/PropertySheet.h"
#include "preview/qtmfc/WaitCursor.h"
#include "preview/shell/StringConv.h"
#include "preview/wizard/core/CWizSheetBase.h"
#include "preview/wizard/zonetest/ZonePagePreview.h"
#include "shared/ipc/IpcLog.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using qtmfc::PropertySheet;

WizShowExtrPage::WizShowExtrPage() : qtmfc::PropertyPage(DIALOG_ID, QStringLiteral("Extraction results"))
{
    names_ = new QListWidget(this);
    names_->setObjectName(QString::number(NAMES_ID));
    value_ = new QPlainTextEdit(this);
    value_->setObjectName(QString::number(VALUE_ID));
    value_->setReadOnly(true);
    value_->setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(names_, &QListWidget::currentRowChanged, this, &WizShowExtrPage::onNameSelected);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(names_, 1);
    layout->addWidget(value_, 1);
}

WizShowExtrPage::~WizShowExtrPage() = default;

int WizShowExtrPage::onSetActive()
{
    CWizSheetBase* owner = CWizSheetBase::of(*this);
    CVLJob* job = owner ? owner->job().get() : nullptr;
    if (!job)
        return SKIP;
    const qtmfc::WaitCursor wait;
    const zonetest::LetterPage letterPage = zonetest::firstLetterPage(*job);
    if (!letterPage.page) {
        Ipc::detail::logLine(LogPriority::Warning, NO_BOUNDS_LOG);
        return SKIP;
    }
    page_ = letterPage.page;
    zonetest::PagePreview preview = zonetest::previewPage(*job, letterPage, logicalDpiX());
    if (preview.failure == zonetest::PagePreview::NO_BOUNDS) {
        Ipc::detail::logLine(LogPriority::Warning, NO_BOUNDS_LOG);
        return SKIP;
    }
    if (preview.failure == zonetest::PagePreview::NOT_DRAWN) {
        // An error text is present only when the drawing succeeded and the extraction threw; the
        // separator is logged only along with it.
        Ipc::detail::logLine(LogPriority::Warning, NOT_DRAWN_LOG, preview.error.empty() ? "" : ". ", preview.error);
        return SKIP;
    }
    // previewPage leaves the page's data in place; from here on only the extracted fields are
    // shown.
    page_->release();
    fields_ = std::move(preview.fields);

    // Back and Finish only once the page opens: a refused page leaves the address page's.
    owner->setWizardButtons(PropertySheet::PSWIZB_BACK | PropertySheet::PSWIZB_FINISH);
    // Signals stay blocked until the function returns, so neither clear() nor setCurrentRow()
    // reaches onNameSelected; the direct call below fills in the first field's value instead.
    const QSignalBlocker quiet(names_);
    value_->clear();
    names_->clear();
    for (const auto& [key, field] : fields_)
        names_->addItem(fromUtf8(field.name()));
    if (names_->count() > 0) {
        names_->setCurrentRow(0);
        onNameSelected(0);
    }
    return DEFAULT;
}

void WizShowExtrPage::onNameSelected(int row)
{
    // Qt reports row -1 when the list has no current item.
    if (row < 0 || row >= names_->count())
        return;
    const std::string name = toUtf8(names_->item(row)->text());
    for (const auto& [key, field] : fields_) {
        if (field.name() == name) {
            // The edit breaks lines at line feeds; a CR LF pair is one break too.
            QString text = fromUtf8(field.valueToStr());
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            value_->setPlainText(text);
            return;
        }
    }
}
