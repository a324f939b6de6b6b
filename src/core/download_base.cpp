#include "core/download_base.h"

#include "build_settings.h"

namespace ruz {

QString defaultDownloadBase() {
    return QStringLiteral("http://") + QString::fromUtf8(settings::DownloadHost) +
           QStringLiteral("/downloads/dididorid_neu/");
}

} // namespace ruz
