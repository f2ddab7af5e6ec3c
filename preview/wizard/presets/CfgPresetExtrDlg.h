#pragma once

#include "preview/wizard/presets/PresetExtrRules.h"

#include <QDialog>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

// "Document Preset": creates, clones or edits one document preset on a working copy.
// The opener hands in the mailing preset names the combo offers and takes preset()
// after IDOK; Cancel drops every change, those of the zone and spacing dialogs too.
class CfgPresetExtrDlg : public QDialog {
    Q_OBJECT
public:
    // Each ID, written as decimal text, is the object name by which findChild() looks a control
    // up, so no two controls of the dialog may share a number.
    static constexpr int DIALOG_ID = 194;
    static constexpr int ID_NAME = 1294;
    static constexpr int ID_DESCRIPTION = 1295;
    static constexpr int ID_MATCH = 1293;
    static constexpr int ID_TEST = 1137;
    static constexpr int ID_MAILING_PRESET = 1449;
    static constexpr int ID_MIXED_TEMPLATES = 1385;
    static constexpr int ID_ADDRESS_ONLY = 1215;
    static constexpr int ID_SKIP_FIRST_PAGE = 1216;
    static constexpr int ID_SPACING = 1484;
    static constexpr int ID_AUTOGEN_LABEL = 1512;
    static constexpr int ID_AUTOGEN_DATE = 1485;
    static constexpr int ID_LETTER_SIZE = 1559;
    static constexpr int ID_VARIABLE = 1055;
    static constexpr int ID_SINGLE = 1056;
    static constexpr int ID_FIXED = 1057;
    static constexpr int ID_PAGES = 1361;
    static constexpr int ID_PAGES_LABEL = 1520;
    static constexpr int ID_ZONES_LABEL = 1510;
    static constexpr int ID_ZONES = 1126;
    static constexpr int ID_ADD = 1344;
    static constexpr int ID_REMOVE = 1345;
    static constexpr int ID_EDIT = 1346;

    CfgPresetExtrDlg(QWidget* parent, const Cfg::ExtractPreset& preset, bool clone, QStringList mailingPresets);
    ~CfgPresetExtrDlg() override;

    // Blocks until the dialog closes. Anything but an accepted OK, closing the window included,
    // gives IDCANCEL.
    int DoModal();
    // The reference points into the dialog and ends with it. It already shows zone changes before
    // OK, so the result counts only after IDOK.
    const Cfg::ExtractPreset& preset() const noexcept { return rules_.preset(); }
    // Moves the preset out of rules_, so call it once, after IDOK, and don't use the dialog's
    // preset afterwards.
    Cfg::ExtractPreset takePreset() { return std::move(rules_.preset()); }

private:
    void fill();
    void fillZones();
    void updateZoneButtons();
    void showPages();
    PresetExtrRules::Form read() const;
    // An index into rules_.zones(), or no value without a usable selection.
    std::optional<std::size_t> selectedZone() const;
    std::optional<Cfg::ExtractZone> editZone(const Cfg::ExtractZone& zone);
    void onTest();
    void onAdd();
    void onEdit();
    void onRemove();
    void onOk();

    // Holds the working copy. Declared ahead of the widgets, so it is ready when they are built.
    PresetExtrRules rules_;
    // Worked out once in the constructor; an open dialog doesn't follow later changes of the
    // setting.
    PresetExtrRules::Shown shown_;
    // These pointers don't own the widgets: Qt deletes them through their parent.
    QLineEdit* name_;
    QLineEdit* description_;
    QLineEdit* match_;
    QComboBox* mailingPreset_;
    QCheckBox* mixedTemplates_;
    QCheckBox* addressOnly_;
    QCheckBox* skipFirstPage_;
    QPushButton* spacing_;
    QLabel* autogenLabel_;
    QLineEdit* autogenDate_;
    QGroupBox* letterSize_;
    QRadioButton* variable_;
    QRadioButton* single_;
    QRadioButton* fixed_;
    QLineEdit* pages_;
    QLabel* pagesLabel_;
    QLabel* zonesLabel_;
    // Row i stands for rules_.zones()[i].
    QTreeWidget* zones_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* edit_;
};
