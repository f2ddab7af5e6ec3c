#pragma once

#include <QTreeWidgetItem>

class CfgPartInfI;

// How the configuration tree control keeps its objects: each item carries its tree
// object (not owned: the document's tree owns it), and a "disabled" state of its own,
// which greys the item and keeps it from being selected without disabling its children
// (Qt's disabled state would pass to them).
namespace cfgtreectrl {

inline constexpr int DATA_ROLE = Qt::UserRole;
inline constexpr int DISABLED_ROLE = Qt::UserRole + 1;
inline constexpr int IMAGE_ROLE = Qt::UserRole + 2;

// Image indexes of the tree's image list.
enum Image : int { USER = 0, USER_SELECTED = 1, NODE = 2, NODE_SELECTED = 3, PART = 4, PART_SELECTED = 5, ERASED = 6 };

CfgPartInfI* data(const QTreeWidgetItem* item);
void setData(QTreeWidgetItem& item, CfgPartInfI* object);
bool isDisabled(const QTreeWidgetItem& item);
void setDisabled(QTreeWidgetItem& item, bool disabled);
// The image (and its selected form) of the item.
void setImage(QTreeWidgetItem& item, int image, int selected);
int image(const QTreeWidgetItem& item);

} // namespace cfgtreectrl
