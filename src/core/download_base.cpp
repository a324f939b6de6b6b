#include "core/download_base.h"

#include "build_settings.h"

namespace ruz {

QString defaultDownloadBase() {
    return QStringLiteral("http://") + QString::fromUtf8(settings::DownloadHost) +
           QStringLiteral("/downloads/dididorid_neu/");
}

QString downloadBaseFrom(const QString& argument) {
    if (argument.isEmpty())
        return defaultDownloadBase();
    return argument.endsWith(u'/') ? argument : argument + u'/';
}

} // namespace ruz
