#include "app/window_look.h"

#include "controls/picture_file.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace ruz::app {

void setTextColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Text, colour);
        p.setColor(group, QPalette::WindowText, colour);
    }
    w->setPalette(p);
}

QPixmap artwork(const QString& path) {
    if (qApp->devicePixelRatio() > 1.0) {
        QString large = path;
        large.insert(large.lastIndexOf(u'.'), QStringLiteral("@2x"));
        QPixmap picture = readPicture(large);
        if (!picture.isNull()) {
            picture.setDevicePixelRatio(2.0);
            return picture;
        }
    }
    return readPicture(path);
}

} // namespace ruz::app
