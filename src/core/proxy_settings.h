// The proxy lines of the launcher's settings file (Optionen.dat), as the update reads them once
// per run, and the file's line split that every reader of it uses (launch/settings_file.h tells
// the whole file's form).
#pragma once

#include "core/folders.h"
#include "platform/http_client.h"

#include <QString>
#include <QStringList>

namespace ruz {

// The settings file's lines. A scrambled password can hold CR or LF, so the file is split at
// CR LF only; a file without any CR LF but with other line ends (edited by hand) is split at
// those. Throws ruz::Error when the file cannot be read.
QStringList loadSettingsLines(const QString& path);

// The proxy of lines 3 to 7 for the HTTP client: none unless line 3 is exactly "1". The reading
// ends silently at the first line that is missing or at a port that is not a decimal number;
// what was read before it stays (a host without a port, say).
platform::HttpProxy proxySettings(const QStringList& lines);
// The same from the settings file in the launcher folder; no proxy when it cannot be read.
platform::HttpProxy proxySettingsOfLauncher(const LauncherFolder& launcher);

} // namespace ruz
