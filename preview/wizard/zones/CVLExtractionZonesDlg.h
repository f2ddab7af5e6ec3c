#pragma once

#include "preview/wizard/zones/ExtractionZonesRules.h"

#include <QDialog>

class QListWidget;

// "Extraction Zones": lists the zones of a document preset and adds, edits and removes
// them on the dialog's own copy. The opener fills zones() before DoModal and reads it
// back after IDOK.
class CVLExtractionZonesDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 2095;

    explicit CVLExtractionZonesDlg(QWidget* parent);
    ~CVLExtractionZonesDlg() override;

    Cfg::ExtractZones& zones() noexcept { return rules_.zones(); }

    // IDOK or IDCANCEL.
    int DoModal();
    // Fills the list (DoModal does it first).
    void fillList();

    QString checkFieldConflict(const Cfg::ExtractField& candidate, const std::string& zoneName) const
    {
        return rules_.checkFieldConflict(candidate, zoneName);
    }

private:
    void readSelection();
    std::optional<Cfg::ExtractZone> editZone(const Cfg::ExtractZone& zone, FieldConflictCheck check, bool soleZone);

    ExtractionZonesRules rules_;
    QListWidget* list_;
};
