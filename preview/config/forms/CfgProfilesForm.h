#pragma once

#include "preview/config/forms/CfgFormViewTmpl.h"

#include <vector>

class CfgListCtrl;

// The Profiles page (form 116): the node's mailing profiles, own and inherited, as a
// read-only list; own rows blue. The columns grow to the widest text seen, never shrink.
class CfgProfilesForm : public CfgFormViewTmpl<ProfilesItem> {
    Q_OBJECT
public:
    static constexpr int FORM_ID = 116;
    static constexpr int LIST_ID = 1461;

    explicit CfgProfilesForm(QWidget* parent = nullptr);

    void showPart() override;
    void updateInfImpl() override;
    // The page edits nothing.
    bool hasChanges() const override { return false; }

    CfgListCtrl* list() const noexcept { return list_; }

private:
    bool rowInherited(int row) const;

    CfgListCtrl* list_;
    std::vector<Cfg::Value<Cfg::Profile>> entries_;
    int widestName_ = 50;
    int widestDescription_ = 50;
};
