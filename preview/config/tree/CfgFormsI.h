#pragma once

#include "preview/config/tree/CfgPartInf.h"

// The configuration frame's seven part forms, as the tree items see them: each call
// shows the item in the form for its part and answers that form.
class CfgFormsI {
public:
    virtual ~CfgFormsI() = default;
    virtual CfgUI::CfgFormViewBase* show(AppItem& item) = 0;
    virtual CfgUI::CfgFormViewBase* show(RegItem& item) = 0;
    virtual CfgUI::CfgFormViewBase* show(PresetsItem& item) = 0;
    virtual CfgUI::CfgFormViewBase* show(InetItem& item) = 0;
    virtual CfgUI::CfgFormViewBase* show(ProfilesItem& item) = 0;
    virtual CfgUI::CfgFormViewBase* show(POItem& item) = 0;
    virtual CfgUI::CfgFormViewBase* show(DepsItem& item) = 0;
};
