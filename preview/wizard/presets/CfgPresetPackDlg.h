#pragma once

#include "preview/wizard/presets/PresetPackRules.h"

#include <QDialog>

#include <memory>

class DepsCtrls;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Cfg {
class Departments;
class Profiles;
} // namespace Cfg

// "Mailing Preset": creates, clones or edits one mailing preset on a working copy. The
// opener hands in the node's Departments part (none: the department controls ask the
// service), its Profiles part and the check for names of its own presets, and takes
// preset() after IDOK; Cancel drops every change, the schedule and complements too.
class CfgPresetPackDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 206;

    CfgPresetPackDlg(QWidget* parent, const Cfg::PackPreset& preset, bool clone, const Cfg::Departments* departments,
                     const Cfg::Profiles* profiles, PresetPackRules::NameTaken nameTaken);
    ~CfgPresetPackDlg() override;

    int DoModal();
    const Cfg::PackPreset& preset() const noexcept { return rules_.preset(); }
    Cfg::PackPreset takePreset() { return std::move(rules_.preset()); }

    // The handler of "Attachments And Letterheads...".
    void OnBnClickedBtnAttsandltrhs();

private:
    void fill(const Cfg::Departments* departments, const Cfg::Profiles* profiles);
    void showProcessing(const PresetPackRules::Processing& p);
    PresetPackRules::Processing processing() const;
    PresetPackRules::Form read() const;
    void onOptions();
    void onOk();

    PresetPackRules rules_;
    unsigned char filling_ = 0;
    QLineEdit* name_;
    QLineEdit* email_;
    QComboBox* colour_;
    QCheckBox* duplex_;
    QCheckBox* noGroup_;
    QComboBox* profile_;
    std::unique_ptr<DepsCtrls> departments_;
    QCheckBox* priority_;
    QLineEdit* title_;
    QCheckBox* noPopup_;
    QCheckBox* silentExtract_;
    QCheckBox* silentSend_;
    QCheckBox* delaySubmit_;
    QPushButton* options_;
    QCheckBox* lock_;
    QCheckBox* confirm_;
    QComboBox* orientation_;
    QPlainTextEdit* json_;
};
