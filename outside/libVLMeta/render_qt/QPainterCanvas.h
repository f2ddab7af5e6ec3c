#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTransform>

#include <map>
#include <memory>
#include <string>

#include "outside/libVLMeta/page/Canvas.h"

namespace vlmeta {

// The canvas over a QPainter the caller has begun (on an image, a printer or a PDF file).
// Fonts are chosen by fontconfig from the record's face name.
class QPainterCanvas : public Canvas {
public:
    explicit QPainterCanvas(QPainter& painter);

    void save() override;
    void restore() override;
    void setTransform(const emf::XForm& deviceToTarget) override;
    void setPen(const Pen& pen) override;
    void setBrush(const Brush& brush) override;
    void setBackground(bool opaque, Rgb colour) override;
    void setMix(uint32_t rop2) override;
    void setStretchMode(StretchMode mode) override;
    void setClip(const std::vector<ClipStep>& steps) override;
    void drawPath(const Path& path, FillRule rule, bool fill, bool stroke) override;
    void drawText(const TextRun& run) override;
    void drawImage(const Image* image, const RectD& source, const emf::XForm& imageToDevice, const Path& area,
                   RasterOp op) override;

    // The Qt form of a path of the player.
    static QPainterPath toQt(const Path& path, FillRule rule);

private:
    // The font of a run at `pixelSize`: the page's own file, the installed file, or the face
    // fontconfig chooses for the name. Invalid when none can be loaded.
    QRawFont rawFont(const FontSpec& font, double pixelSize);
    // Draws a figure (in the painter's current coordinates) with the mix.
    void drawFigure(const QPainterPath& figure, QPen pen, QBrush brush);
    // A pattern brush for the current map onto the target.
    QBrush patternBrush(const Image& pattern, emf::PointD origin) const;

    QPainter& painter_;
    QTransform base_;
    QPen pen_;
    QBrush brush_;
    uint32_t mix_ = 13;
    StretchMode stretch_ = StretchMode::BlackOnWhite;
    // Fonts loaded from files, kept for the canvas's pages (never registered with the
    // process's font database).
    std::map<std::shared_ptr<const std::string>, QRawFont> embeddedFonts_;
    std::map<std::string, QRawFont> systemFonts_;
};

} // namespace vlmeta
