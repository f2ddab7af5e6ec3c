#pragma once

#include <QColor>
#include <QTreeWidget>

#include <functional>
#include <optional>

// How a row of a configuration list is drawn: own rows in blue text (selected: blue on
// the highlight colour while the list has the focus, on the button colour without it),
// inherited rows as an ordinary list draws them (no colours given).
struct CfgListRowLook {
    std::optional<QColor> text;
    std::optional<QColor> background;

    bool operator==(const CfgListRowLook&) const = default;
};
CfgListRowLook cfgListRowLook(const QPalette& palette, bool inherited, bool selected, bool listHasFocus);

// The list of a configuration form's values, in columns, whose decision function tells
// for each row whether it is inherited (drawn normally) or the node's own (blue).
class CfgListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    using IsInherited = std::function<bool(int row)>;

    CfgListCtrl(IsInherited isInherited, QWidget* parent);

    bool rowInherited(int row) const { return isInherited_(row); }

private:
    IsInherited isInherited_;
};
