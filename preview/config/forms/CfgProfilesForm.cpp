/*
 * Lists the profiles of the selected node and colours them by origin. showPart copies the part's
 * entries into entries_ and adds one row for each in the same order, so a row number is also an
 * index into entries_. The list's drawing relies on that through rowInherited, and updateInfImpl
 * writes the same copy back.
 */
#include "preview/config/forms/CfgProfilesForm.h"

#include "preview/config/forms/CfgListCtrl.h"
#include "preview/shell/StringConv.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int COLUMN_MARGIN = 23;
}

CfgProfilesForm::CfgProfilesForm(QWidget* parent) : CfgFormViewTmpl(FORM_ID, parent)
{
    // The list calls back into the form while it paints, so the form answers from its own
    // entries_.
    list_ = new CfgListCtrl([this](int row) { return rowInherited(row); }, page());
    list_->setObjectName(QString::number(LIST_ID));
    list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Description")});
    list_->setColumnWidth(0, 100);
    list_->setColumnWidth(1, 150);
    auto* layout = new QVBoxLayout(page());
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(list_);
}

bool CfgProfilesForm::rowInherited(int row) const
{
    // A row outside entries_ counts as inherited and is drawn normally: with three entries, rows 0
    // to 2 are looked up and row 3 is not.
    return row < 0 || row >= static_cast<int>(entries_.size()) || entries_[static_cast<std::size_t>(row)].inherited;
}

void CfgProfilesForm::showPart()
{
    list_->clear();
    entries_ = cfgInf->part->field<Cfg::ProfFieldIdxs::VALS>().value.elems;
    const QFontMetrics metrics = list_->fontMetrics();
    for (const auto& entry : entries_) {
        const QString name = fromUtf8(entry.value.name());
        const QString description = fromUtf8(entry.value.descr());
        new QTreeWidgetItem(list_, {name, description});
        // The widest values are members, not locals, so they carry over from node to node. They
        // start at 50, which makes a column at least 50 + 23 = 73 pixels wide once a part is
        // shown.
        widestName_ = std::max(widestName_, metrics.horizontalAdvance(name));
        widestDescription_ = std::max(widestDescription_, metrics.horizontalAdvance(description));
    }
    list_->setColumnWidth(0, widestName_ + COLUMN_MARGIN);
    list_->setColumnWidth(1, widestDescription_ + COLUMN_MARGIN);
}

void CfgProfilesForm::updateInfImpl()
{
    cfgInf->part->field<Cfg::ProfFieldIdxs::VALS>().value.elems = entries_;
}
