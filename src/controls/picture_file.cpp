#include "controls/picture_file.h"

#include <QFileInfo>
#include <QImageReader>

namespace ruz {

QPixmap readPicture(const QString& path) {
    return QPixmap::fromImage(readImage(path));
}

QImage readImage(const QString& path) {
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace ruz
