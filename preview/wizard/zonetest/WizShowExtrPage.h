#pragma once

#include "preview/qtmfc/PropertyPage.h"
#include "servicelib/cfg/ExtractedField.h"

#include <memory>

class CVLPage;
class QListWidget;
class QPlainTextEdit;

// The last page of the zone test (dialog 221 "Extraction results"): the fields the zone
// extracts on the mailing's first letter page, by name in the extraction's order, and the
// chosen one's value, one line per extracted line. The page does not open when the page
// has no bounds or cannot be drawn; the address page then stays.
class WizShowExtrPage : public qtmfc::PropertyPage {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 221;
    static constexpr int NAMES_ID = 1126;
    static constexpr int VALUE_ID = 1293;
    static constexpr const char* NO_BOUNDS_LOG = "Failed to get page bounding box for extraction preview";
    static constexpr const char* NOT_DRAWN_LOG = "Failed to extract page for preview";

    WizShowExtrPage();
    ~WizShowExtrPage() override;

    int onSetActive() override;

    const Cfg::ExtractedFields& fields() const noexcept { return fields_; }

private:
    void onNameSelected(int row);

    std::shared_ptr<CVLPage> page_;
    Cfg::ExtractedFields fields_;
    QListWidget* names_;
    QPlainTextEdit* value_;
};
