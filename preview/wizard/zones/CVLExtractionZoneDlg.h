#pragma once

#include "preview/wizard/zones/ExtractionZoneRules.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTreeWidget;

// "Extraction Zone": edits one zone (name, location, text options and its fields) on
// its own copy; the opener reads zone() after IDOK.
class CVLExtractionZoneDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 2096;

    // The zone test: runs the committed zone against a stored mailing and answers the
    // zone as the test left it, or nothing when the user cancelled.
    using ZoneTestOpener = std::function<std::optional<Cfg::ExtractZone>(QWidget* parent, const Cfg::ExtractZone&)>;
    // The zone test sheet installs its opener here; while there is none, "Preview/Test..."
    // is disabled.
    static void setZoneTestOpener(ZoneTestOpener opener);

    // outerCheck checks the fields against the opener's other zones; openerContext is the
    // document preset editor's window, or null from the zones list.
    CVLExtractionZoneDlg(QWidget* parent, const Cfg::ExtractZone& zone, FieldConflictCheck outerCheck,
                         void* openerContext = nullptr);
    ~CVLExtractionZoneDlg() override;

    // Set before DoModal when the zone is the preset's only one.
    void setSoleZone(bool sole) { soleZone_ = sole; }

    // IDOK or IDCANCEL.
    int DoModal();
    // Builds the rules and the controls; DoModal runs it first.
    void initDialog();
    const Cfg::ExtractZone& zone() const;
    const ExtractionZoneRules& rules() const { return *rules_; }
    // The check the zone's field dialogs get (after initDialog).
    QString checkFieldConflict(const Cfg::ExtractField& candidate, const std::string& fieldName) const
    {
        return rules_->checkFieldConflict(candidate, fieldName);
    }

private:
    void build();
    void applyShown();
    void showValues();
    void showBoxControls();
    bool readControls();
    void fillFields();
    void updateButtons();
    std::optional<std::size_t> selectedRow() const;
    void selectRow(std::optional<std::size_t> row);
    void onOk();
    void onTest();
    std::unique_ptr<Cfg::ExtractField> editField(const Cfg::ExtractField& field, bool isNew,
                                                 FieldConflictCheck check);

    static ZoneTestOpener& zoneTestOpener();

    Cfg::ExtractZone initialZone_;
    FieldConflictCheck outerCheck_;
    void* openerContext_;
    bool soleZone_ = false;
    std::unique_ptr<ExtractionZoneRules> rules_;

    QLineEdit* name_;
    QTabBar* tabs_;
    QLineEdit* top_;
    QLineEdit* left_;
    QLineEdit* right_;
    QLineEdit* bottom_;
    QComboBox* combine_;
    QComboBox* cut_;
    QPushButton* test_;
    QPushButton* add_;
    QPushButton* edit_;
    QPushButton* delete_;
    QPushButton* up_;
    QPushButton* down_;
    QTreeWidget* fields_;
};
