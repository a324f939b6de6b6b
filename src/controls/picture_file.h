// A picture file read as the format its name ends in says ("banner.png": PNG), without asking Qt's
// image format plugins: asking them loads every one of them (and libjpeg) on the first read, which
// costs the window's first frame several milliseconds.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

namespace ruz {

// The picture, or a null pixmap when the file is missing or not of its suffix's format.
QPixmap readPictureFile(const QString& path);
// The same as an image, which any thread may read.
QImage readImageFile(const QString& path);

} // namespace ruz
