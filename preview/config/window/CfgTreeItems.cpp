/*
 * Keeps the configuration tree's own state in data roles of column 0 of its QTreeWidget items: the
 * address of the tree object, a disabled flag and the number of the normal image. The getters read
 * these roles back, and the setters also change what Qt shows, so flag, colour and icon stay in
 * step. Pixmaps and icons are made on first use and then shared.
 */
#include "preview/config/window/CfgTreeItems.h"

#include "preview/config/PngResource.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>

#include <array>

namespace cfgtreectrl {

namespace {

// Resource ids of the images, by index.
constexpr std::array<int, 7> IMAGE_IDS{278, 279, 280, 282, 283, 284, 187};

const QPixmap& pixmap(int index)
{
    // Loaded on the first call and not at program start, because a QPixmap needs the running
    // application object. An image that fails to load leaves a null pixmap at its index.
    static const std::array<QPixmap, 7> images = [] {
        std::array<QPixmap, 7> loaded;
        for (std::size_t i = 0; i < IMAGE_IDS.size(); ++i)
            if (auto png = vlconfig::LoadPngResourceImage(IMAGE_IDS[i]))
                loaded[i] = QPixmap::fromImage(*png);
        return loaded;
    }();
    return images.at(static_cast<std::size_t>(index));
}

} // namespace

CfgPartInfI* data(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<CfgPartInfI*>(item->data(0, DATA_ROLE).value<quintptr>()) : nullptr;
}

void setData(QTreeWidgetItem& item, CfgPartInfI* object)
{
    item.setData(0, DATA_ROLE, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

bool isDisabled(const QTreeWidgetItem& item)
{
    return item.data(0, DISABLED_ROLE).toBool();
}

void setDisabled(QTreeWidgetItem& item, bool disabled)
{
    item.setData(0, DISABLED_ROLE, disabled);
    // Only the selectable flag changes. Clearing Qt::ItemIsEnabled instead would grey the children
    // too.
    item.setFlags(disabled ? item.flags() & ~Qt::ItemIsSelectable : item.flags() | Qt::ItemIsSelectable);
    if (disabled)
        item.setForeground(0, QApplication::palette().brush(QPalette::Disabled, QPalette::Text));
    else
        item.setData(0, Qt::ForegroundRole, QVariant());
}

void setImage(QTreeWidgetItem& item, int image, int selected)
{
    // One icon per pair of images, shared by every item that shows it.
    static std::array<QIcon, 7 * 7> icons;
    // The slot is image * 7 + selected: NODE (2) with NODE_SELECTED (3) gives 2 * 7 + 3 = 17.
    QIcon& icon = icons.at(static_cast<std::size_t>(image * 7 + selected));
    if (icon.isNull()) {
        icon.addPixmap(pixmap(image));
        icon.addPixmap(pixmap(selected), QIcon::Selected);
    }
    item.setData(0, IMAGE_ROLE, image);
    item.setIcon(0, icon);
}

int image(const QTreeWidgetItem& item)
{
    return item.data(0, IMAGE_ROLE).toInt();
}

} // namespace cfgtreectrl
