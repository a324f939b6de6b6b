/*
 * Builds the download base URL, either the built-in one from the build-time host or the given
 * argument, and checks a base URL, returning a German description of its fault or an empty string
 * when it has none.
 */
#include "core/download_base.h"

#include "build_settings.h"

#include <QUrl>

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

QString downloadBaseFault(const QString& base) {
    // Strict mode refuses malformed input instead of repairing it.
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid())
        return QStringLiteral("sie ist keine gültige Adresse");
    const QString scheme = url.scheme().toLower();
    // Scheme is lowercased first, so "HTTPS" passes.
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        return QStringLiteral("sie beginnt nicht mit http:// oder https://");
    if (url.host().isEmpty())
        return QStringLiteral("sie nennt keinen Server");
    return QString();
}

} // namespace ruz
