#pragma once

#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

class CBtnImg;
class CPackMFCDoc;
class CVLJob;
class CVLLetter;
class DepsCtrls;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace Cfg {
class App;
class Profiles;
} // namespace Cfg

namespace qtmfc {
class ChildFrame;
}

// The pane along the top of a mailing window: the mailing's options (e-mail, department,
// colour model, duplex, priority delivery, purchase order, profile), the extracted fields
// of the current letter, and the Back and Submit buttons, which send their commands to
// the document. The options reach the mailing when the document asks (storeEntries);
// the colour model and the fields go in at once. GUI thread only.
class CPackOptsPane : public QWidget {
    Q_OBJECT
public:
    class OptsProc;

    static constexpr int DIALOG_ID = 647;
    enum ControlId : int {
        ID_FIELDS = 1335,
        ID_VALUE = 1003,
        ID_TO_LABEL = 1385,
        ID_EMAIL_LABEL = 1231,
        ID_EMAIL = 1375,
        ID_DEP_LABEL = 1232,
        ID_DEP_EDIT = 1229,
        ID_DEP_LIST = 1376,
        ID_COLOUR_LABEL = 1237,
        ID_COLOUR = 1140,
        ID_DUPLEX = 268,
        ID_PRIORITY = 1273,
        ID_PO_LABEL = 1235,
        ID_PO = 1297,
        ID_PROFILE_LABEL = 1233,
        ID_PROFILE = 1234,
        ID_BACK = 241,
        ID_SUBMIT = 230,
    };
    // Bits of the App part's shown controls.
    enum ShowBit : int { BIT_COLOUR = 54, BIT_PLEX = 55, BIT_DEPARTMENT = 57, BIT_PROFILE = 58, BIT_PO = 59 };
    // validateEntries: read only; check for a price estimate; check for a submission.
    enum ValidateMode : int { READ_ONLY = 0, FOR_ESTIMATE = 1, FOR_SUBMIT = 2 };

    static constexpr const char* EDIT_FIELDS_ENTRY = "*Edit Fields...";
    static constexpr const char* EMPTY_VALUE = "<Empty>";

    // The pane of the frame; the document is that of the frame's view.
    explicit CPackOptsPane(qtmfc::ChildFrame& frame, QWidget* parent = nullptr);
    ~CPackOptsPane() override;

    // Fills every control from the mailing (disabled without one).
    void refresh();
    void showFields(CPackMFCDoc* doc, bool keepSelection, bool editable);
    void showProfiles(const CVLJob& job, bool visible);
    // Takes the service's Profiles part over and lists it.
    void setProfiles(std::unique_ptr<Cfg::Profiles> profiles);
    bool validateEntries(int mode);
    void storeEntries();

    bool updating() const noexcept { return updating_ != 0; }
    // The mailing's options may change: not locked by its preset, not submitted.
    static bool editable(const CVLJob& job);
    // An address with "@" and a "." somewhere after its first "@".
    static bool validEmail(const QString& text);
    // The letter has a field not deleted and none of those is invalid.
    static bool fieldsValid(const CVLLetter& letter);

    CPackMFCDoc* document() const;

protected:
    // The value box's edit ends when it loses the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void fillColours();
    void applyDepAlias(const Cfg::App* app);
    void markChanged();
    void onFieldChosen();
    void onValueEdited();
    void onColourChosen();
    void editFields(CPackMFCDoc& doc, CVLLetter& letter);
    void layoutValueBox();
    void sendCommand(int id);
    bool refuse(const QString& caption, const QString& text, QWidget* focus);

    qtmfc::ChildFrame& frame_;
    // Non-zero while the pane fills its controls from the mailing.
    unsigned char updating_ = 0;
    bool valueEditable_ = false;

    class QGridLayout* fieldsBox_ = nullptr;
    QComboBox* fields_ = nullptr;
    QPlainTextEdit* value_ = nullptr;
    QLabel* toLabel_ = nullptr;
    QLabel* emailLabel_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLabel* depLabel_ = nullptr;
    // Holds the department's edit and list: the controls enable themselves as they
    // load, the box keeps them off while the mailing may not change.
    QWidget* depBox_ = nullptr;
    QLabel* colourLabel_ = nullptr;
    QComboBox* colour_ = nullptr;
    QCheckBox* duplex_ = nullptr;
    QCheckBox* priority_ = nullptr;
    QLabel* poLabel_ = nullptr;
    QLineEdit* po_ = nullptr;
    QLabel* profileLabel_ = nullptr;
    QComboBox* profile_ = nullptr;
    CBtnImg* back_ = nullptr;
    CBtnImg* submit_ = nullptr;
    std::unique_ptr<DepsCtrls> departments_;
    std::unique_ptr<Cfg::Profiles> profiles_;
    std::shared_ptr<OptsProc> profilesProc_;
};

// The request for the Profiles part of the node in use; it drops its reply once the
// pane has gone.
class CPackOptsPane::OptsProc : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>, public CmdProcGuiErrorI {
public:
    explicit OptsProc(CPackOptsPane* pane) : pane(pane) {}

    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(Ipc::GetProfilesCfg& cmd) override;
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

    CPackOptsPane* pane;
};
