#pragma once

#include "preview/config/forms/CfgFormViewTmpl.h"

#include <QLabel>

// The form of a part whose page this version does not have yet: it takes the item (so
// the tree and the marks work as for any form) and edits nothing.
template <class Item>
class CfgPlaceholderForm : public CfgFormViewTmpl<Item> {
public:
    CfgPlaceholderForm(int formId, QWidget* parent) : CfgFormViewTmpl<Item>(formId, parent)
    {
        auto* note = new QLabel(QStringLiteral("This page is not available in this version."), this->page());
        note->move(12, 12);
    }
    void showPart() override {}
    void updateInfImpl() override {}
    bool hasChanges() const override { return false; }
};
