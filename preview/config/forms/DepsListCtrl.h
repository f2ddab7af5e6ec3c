#pragma once

#include "preview/config/forms/CfgListCtrl.h"

#include <functional>

// The departments list: a configuration list whose in-place renames the form may refuse
// before they start (beginEdit answers false).
class DepsListCtrl : public CfgListCtrl {
public:
    using CfgListCtrl::CfgListCtrl;

    std::function<bool(int row)> beginEdit;

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override
    {
        const bool starts = trigger == AllEditTriggers || (editTriggers() & trigger);
        if (index.isValid() && starts && beginEdit && !beginEdit(index.row()))
            return false;
        return CfgListCtrl::edit(index, trigger, event);
    }
};
