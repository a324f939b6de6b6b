/*
 * Reads the proxy switch and server from the Internet Settings key of the Wine user registry; only
 * when that key cannot be opened does it fall back to the http_proxy environment variable.
 */
#include "platform/internet_settings.h"

#include "platform/registry.h"

namespace ruz::platform {

namespace {

std::optional<RegistryKey> internetSettings() {
    return RegistryKey::open(
        RegistryRoot::CurrentUser,
        QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"));
}

QString httpProxyVariable() {
    return qEnvironmentVariable("http_proxy").trimmed();
}

} // namespace

qint32 detectProxyEnabled() {
    // An opened key settles it: readInteger throws when ProxyEnable is missing or not a DWORD,
    // with no fallback to the variable.
    if (const auto key = internetSettings())
        return key->readInteger(QStringLiteral("ProxyEnable"));
    return httpProxyVariable().isEmpty() ? 0 : 1;
}

QString detectIEProxyServer() {
    if (const auto key = internetSettings())
        return key->readString(QStringLiteral("ProxyServer"));
    QString proxy = httpProxyVariable();
    // scheme://[user[:password]@]host[:port][/...] -> host[:port]; the credentials stay out of the
    // settings dialog's host field.
    const qsizetype scheme = proxy.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        proxy = proxy.mid(scheme + 3);
    const qsizetype slash = proxy.indexOf(u'/');
    if (slash >= 0)
        proxy.truncate(slash);
    const qsizetype at = proxy.lastIndexOf(u'@');
    if (at >= 0)
        proxy = proxy.mid(at + 1);
    return proxy;
}

} // namespace ruz::platform
