#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;

namespace Cfg {
class ExtractPreset;
}

// "Word Separation Options": the five settings of a document preset that steer how the
// text extractor joins fragments into words. OK writes into the preset; Cancel leaves it.
class CVLSpaceDetectOptsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 107;
    static constexpr int ID_PERCENTAGE = 1303;
    static constexpr int ID_SEPARATE_SEGMENTS = 1275;
    static constexpr int ID_DETECT_SPACES = 1274;
    static constexpr int ID_TRIM_FRAGMENTS = 1277;
    static constexpr int ID_REMOVE_SHADOW = 1278;
    static constexpr int ID_HELP_PERCENTAGE = 1348;
    static constexpr int ID_HELP_SEPARATE = 1353;
    static constexpr int ID_HELP_DETECT = 1352;
    static constexpr int ID_HELP_TRIM = 1354;
    static constexpr int ID_HELP_SHADOW = 1355;

    // The help text of a "?" button by its id; empty for another id.
    static QString helpText(int buttonId);

    // preset must outlive the dialog.
    CVLSpaceDetectOptsDlg(QWidget* parent, Cfg::ExtractPreset* preset);

    int DoModal();

private:
    void onOk();

    Cfg::ExtractPreset* preset_;
    QLineEdit* percentage_;
    QCheckBox* separateSegments_;
    QCheckBox* detectSpaces_;
    QCheckBox* trimFragments_;
    QCheckBox* removeShadow_;
};
