// The system's proxy as the settings dialog offers to take it over: a flag for the proxy being
// on (only 1 counts) and a text "host:port", read through replaceable readers so that tests can
// answer for the system.
//
// Errors: whatever the readers throw (ruz::Error from the platform's readers) goes to the caller.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace ruz::launch {

struct InternetSettingsReaders {
    std::function<qint32()> detectProxyEnabled;
    std::function<QString()> detectIEProxyServer;

    // The platform's Internet Settings (platform/internet_settings.h).
    static InternetSettingsReaders system();
};

// The proxy as the system states it: the host is the part of the text before its first colon
// (empty when there is none), the port the rest after that colon (the whole text when there is
// none), not yet read as a number.
struct SystemProxy {
    QString host;
    QString port;
};

// None when the flag is anything but 1; the text is read only when it is 1.
std::optional<SystemProxy> systemProxy(const InternetSettingsReaders& readers);

} // namespace ruz::launch
