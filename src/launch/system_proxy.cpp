/*
 * Splits the system's proxy text, read through replaceable readers, into host and port.
 */
#include "launch/system_proxy.h"

#include "platform/internet_settings.h"

namespace ruz::launch {

InternetSettingsReaders InternetSettingsReaders::system() {
    return {[] { return platform::detectProxyEnabled(); },
            [] { return platform::detectIEProxyServer(); }};
}

std::optional<SystemProxy> systemProxy(const InternetSettingsReaders& readers) {
    if (readers.detectProxyEnabled() != 1)
        return std::nullopt;
    const QString server = readers.detectIEProxyServer();
    const qsizetype colon = server.indexOf(u':');
    // When there is no colon, colon is -1 and mid(0) gives the whole text. So "proxy:8080" yields
    // "proxy" and "8080", "proxy" yields "" and "proxy", and "a:b:c" yields "a" and "b:c".
    return SystemProxy{colon < 0 ? QString() : server.left(colon), server.mid(colon + 1)};
}

} // namespace ruz::launch
