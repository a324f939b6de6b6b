/*
 * Registers the Tahoma files at most once per process and builds Tahoma fonts by pixel or point
 * size. The fonts ask for the family by name, which finds these files once loadTahoma() has added
 * them.
 */
#include "app/fonts.h"

#include <QFontDatabase>
#include <QString>

namespace ruz::app {

void loadTahoma() {
    static const bool loaded = [] {
        for (const char* file :
             {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        return true;
    }();
    (void)loaded;
}

QFont tahoma(int pixels, bool bold) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QFont tahomaPoints(int points, bool bold) {
    QFont f(QStringLiteral("Tahoma"), points);
    f.setBold(bold);
    return f;
}

} // namespace ruz::app
