#pragma once

#include <QImage>
#include <QRect>

#include <cctype>

#include <string>
#include <vector>

#include "outside/libVLMeta/page/PageRebuild.h"
#include "platform/emf/ByteView.h"
#include "platform/emf/Transform.h"

namespace drawtest {

struct Painted {
    QImage image;
    std::vector<std::string> diagnostics;
};

// Plays a page of the 300-dpi A4 reference device (RawPage) into a white image of a
// tenth of its size: device pixel (x, y) lands on image pixel (x / 10, y / 10).
Painted paint(emf::ByteView page);
// Plays a page with the font files it carries into a white image of `width` x `height`
// through `deviceToImage`.
Painted paint(emf::ByteView page, const emf::XForm& deviceToImage, int width, int height,
              const std::vector<vlmeta::EmbeddedFontFile>& fonts = {});

// True when the pixel is within 64 of the colour in every channel.
bool near(const QImage& image, int x, int y, QRgb colour);
// Pixels of the image that are not white.
int inkedPixels(const QImage& image);
// The box of the pixels darker than `grey` (0 black .. 255 white); empty when none is.
QRect inkBox(const QImage& image, int grey = 128);

// Test names from the `name` text of table cases.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    }
};

} // namespace drawtest
