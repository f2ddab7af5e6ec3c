#pragma once

#include "preview/config/forms/CfgFormViewTmpl.h"
#include "preview/config/forms/ValueUICombo.h"

#include <string>

// The Internet page (form 115): the three web addresses the program offers and the three
// hour counts of status updates and alarms of the selected node's Inet part.
class CfgInetForm : public CfgFormViewTmpl<InetItem> {
    Q_OBJECT
public:
    static constexpr int FORM_ID = 115;
    static constexpr const char* STATUS_WARNING =
        "Invalid status auto-update value!\nAutomatically replaced with the inherited value ";

    explicit CfgInetForm(QWidget* parent = nullptr);

    void showPart() override;
    void updateInfImpl() override;
    bool hasChanges() const override;

    CfgUI::ValUI<std::string>* liveHelpUrl;
    CfgUI::ValUI<std::string>* helpUrl;
    CfgUI::ValUI<std::string>* contactUrl;
    CfgUI::ValUI<int>* statusUpdate;
    CfgUI::ValUI<int>* submittedAlarm;
    CfgUI::ValUI<int>* lodgedAlarm;

protected:
    void unbindControls() override;
    // The root inherits the service's own default of the status interval.
    const Cfg::Inet& rootParent() const override;
};
