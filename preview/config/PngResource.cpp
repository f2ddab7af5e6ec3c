/*
 * Builds the resource path from the number, reads all the bytes and decodes them as PNG; a failure
 * at one of these steps gives none.
 */
#include "preview/config/PngResource.h"

#include <QFile>

namespace vlconfig {

std::optional<QImage> LoadPngResourceImage(int resourceId)
{
    QFile resource(QStringLiteral(":/png/%1.png").arg(resourceId));
    if (!resource.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = resource.readAll();
    QImage image;
    if (bytes.isEmpty() || !image.loadFromData(bytes, "PNG"))
        return std::nullopt;
    return image;
}

} // namespace vlconfig
