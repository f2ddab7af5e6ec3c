#pragma once

#include <QImage>

#include <optional>

namespace vlconfig {

// The program's PNG image with this id (the Qt resource ":/png/<id>.png"); none when
// there is no such resource or it is empty or no PNG.
std::optional<QImage> LoadPngResourceImage(int resourceId);

} // namespace vlconfig
