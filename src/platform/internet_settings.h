// The system's proxy settings that the settings dialog offers to take over. They come from the
// Internet Settings of HKEY_CURRENT_USER ("Software\Microsoft\Windows\CurrentVersion\Internet
// Settings") when the Wine prefix has that key; otherwise from the http_proxy environment
// variable, the usual source on this system.
//
// Errors: both functions throw ruz::Error when the registry value cannot be read as described.
#pragma once

#include <QString>

namespace ruz::platform {

// Registry: the DWORD "ProxyEnable" (a missing value or one of another type throws). Without the
// key: 1 when http_proxy is set and not empty, else 0.
qint32 detectProxyEnabled();

// Registry: the string "ProxyServer" ("" when missing; another type throws). Without the key: the
// host and port of http_proxy ("http://user:pw@proxy:3128/" gives "proxy:3128"), "" when unset.
QString detectIEProxyServer();

} // namespace ruz::platform
