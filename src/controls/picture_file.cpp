/*
 * Reads a picture as the format its file suffix names, turning off Qt's format auto-detection.
 */
#include "controls/picture_file.h"

#include <QFileInfo>
#include <QImageReader>

namespace ruz {

QPixmap readPictureFile(const QString& path) {
    return QPixmap::fromImage(readImageFile(path));
}

QImage readImageFile(const QString& path) {
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    // Only the suffix's format is tried, so a mismatching file gives a null image.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace ruz
