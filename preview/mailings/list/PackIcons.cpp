/*
 * Draws the window's pictures with QPainter instead of loading them. packIcon prepares a
 * transparent pixmap scaled so that drawing coordinates run from 0 to 1, and draw picks the shapes
 * by resource id. folderIcons and statusIcons walk their id tables in order, so a position in a
 * table is the index under which its picture is found. The drawing helpers leave their pen and
 * brush set, and the code after them has to choose its own.
 */
#include "preview/mailings/list/PackIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace {

// The position is the folder's index, so reordering the ids gives folders each other's pictures.
constexpr std::array<int, 6> FOLDER_ICONS{172, 180, 174, 175, 176, 183};
// The position is the status image index: index 0 gives 188, the blank sheet, and index 8 gives
// 184, the envelope.
constexpr std::array<int, 9> STATUS_ICONS{188, 172, 180, 174, 175, 185, 186, 187, 184};

// A sheet of paper with a folded corner, in the unit square scaled to the icon.
void drawSheet(QPainter& p, const QColor& edge)
{
    QPainterPath sheet;
    sheet.moveTo(0.2, 0.08);
    sheet.lineTo(0.62, 0.08);
    sheet.lineTo(0.8, 0.26);
    sheet.lineTo(0.8, 0.92);
    sheet.lineTo(0.2, 0.92);
    sheet.closeSubpath();
    // Pen widths are in the same unit coordinates as the shapes, so they scale too: 0.04 is about
    // 2.6 pixels in a 64 pixel icon and 0.6 in a 16 pixel one.
    p.setPen(QPen(edge, 0.04));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    // The outline has only the slanted outer edge of the fold; these two lines add its inner
    // edges.
    p.drawLine(QPointF(0.62, 0.08), QPointF(0.62, 0.26));
    p.drawLine(QPointF(0.62, 0.26), QPointF(0.8, 0.26));
}

void drawLines(QPainter& p, const QColor& colour, double from, double to)
{
    p.setPen(QPen(colour, 0.035));
    // From 0.4 to 0.8 this draws five lines, 0.1 apart. Because y is summed in floating point,
    // rounding decides whether a line that should fall exactly on the end is drawn.
    for (double y = from; y <= to; y += 0.1)
        p.drawLine(QPointF(0.3, y), QPointF(0.7, y));
}

// Leaves the painter without a pen, so a symbol drawn on the badge needs its own pen set first.
void drawBadge(QPainter& p, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
}

// Later strokes cover earlier ones, so within a case the sheet or badge has to come before the
// marks on it.
void draw(QPainter& p, int resourceId)
{
    const QColor ink(60, 70, 90);
    switch (resourceId) {
    case 172: // drafts: a written sheet with a pencil
        drawSheet(p, ink);
        drawLines(p, QColor(120, 130, 150), 0.4, 0.8);
        p.setPen(QPen(QColor(230, 160, 30), 0.09, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0.45, 0.75), QPointF(0.85, 0.35));
        break;
    case 180: // attachments: a sheet with a clip
        drawSheet(p, ink);
        drawLines(p, QColor(120, 130, 150), 0.5, 0.8);
        p.setPen(QPen(QColor(110, 110, 120), 0.05));
        // drawSheet leaves a white brush behind, which would fill the clip and hide the sheet's
        // edge under it.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(0.3, 0.02, 0.14, 0.4), 0.07, 0.07);
        break;
    case 174: // letterheads: a sheet with a coloured head
        drawSheet(p, ink);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 110, 200));
        p.drawRect(QRectF(0.26, 0.3, 0.48, 0.12));
        drawLines(p, QColor(120, 130, 150), 0.55, 0.85);
        break;
    case 175: // in progress: an arrow on its way
        drawBadge(p, QColor(40, 120, 210));
        p.setPen(QPen(Qt::white, 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(0.28, 0.5), QPointF(0.72, 0.5));
        p.drawLine(QPointF(0.55, 0.33), QPointF(0.72, 0.5));
        p.drawLine(QPointF(0.55, 0.67), QPointF(0.72, 0.5));
        break;
    // Both ids share one picture, so the completed folder and the accepted status look alike.
    case 176: // completed
    case 185: // accepted: a tick
        drawBadge(p, QColor(40, 150, 70));
        p.setPen(QPen(Qt::white, 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(0.28, 0.52), QPointF(0.44, 0.68));
        p.drawLine(QPointF(0.44, 0.68), QPointF(0.74, 0.34));
        break;
    case 183: // search: a magnifier
        p.setPen(QPen(ink, 0.09));
        p.setBrush(QColor(210, 230, 250));
        p.drawEllipse(QPointF(0.42, 0.42), 0.26, 0.26);
        p.setPen(QPen(ink, 0.13, Qt::SolidLine, Qt::RoundCap));
        // The handle starts just outside the lens, whose rim on this diagonal lies at about 0.42 +
        // 0.26 * 0.71 = 0.60.
        p.drawLine(QPointF(0.62, 0.62), QPointF(0.86, 0.86));
        break;
    case 186: // on hold, delayed: a clock
        drawBadge(p, QColor(230, 150, 20));
        p.setPen(QPen(Qt::white, 0.08, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0.5, 0.5), QPointF(0.5, 0.24));
        p.drawLine(QPointF(0.5, 0.5), QPointF(0.7, 0.6));
        break;
    case 187: // cancelled: a cross
        drawBadge(p, QColor(200, 40, 40));
        p.setPen(QPen(Qt::white, 0.1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0.33, 0.33), QPointF(0.67, 0.67));
        p.drawLine(QPointF(0.67, 0.33), QPointF(0.33, 0.67));
        break;
    case 184: // lodged: an envelope
        p.setPen(QPen(ink, 0.05));
        p.setBrush(QColor(250, 240, 200));
        p.drawRect(QRectF(0.1, 0.25, 0.8, 0.5));
        p.drawLine(QPointF(0.1, 0.25), QPointF(0.5, 0.55));
        p.drawLine(QPointF(0.9, 0.25), QPointF(0.5, 0.55));
        break;
    // An unknown id also ends here, so it yields a blank sheet and not an empty icon.
    default: // 188, new: a blank sheet
        drawSheet(p, ink);
        break;
    }
}

} // namespace

QIcon packIcon(int resourceId, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size, size);
    draw(painter, resourceId);
    // The painter is closed before the pixmap is copied into the icon, so the icon takes a
    // finished picture.
    painter.end();
    return QIcon(pixmap);
}

std::vector<QIcon> folderIcons()
{
    std::vector<QIcon> made;
    for (int id : FOLDER_ICONS)
        made.push_back(packIcon(id, 64));
    return made;
}

std::vector<QIcon> statusIcons()
{
    std::vector<QIcon> made;
    for (int id : STATUS_ICONS)
        made.push_back(packIcon(id, 16));
    return made;
}
