// The support bundle: one ZIP file a player sends to the shard's staff when asking for help. It
// holds the log book, the settings with both passwords removed, UOPfad.dat, the patch tool's last
// output, the launcher's version, the system and Wine versions, and the comparison of the game
// folder with the shard's current lists. No password, in clear or scrambled (nor percent-,
// base64- or proxy-login-encoded), is ever in it: each part is cleaned of every form the
// passwords of Optionen.dat take, and of every URL's password, before it is packed. Of each file
// it takes only the end, and it reads no link (see platform::readFileTail). Window-free.
//
// Errors: writeSupportBundle throws ruz::Error when the bundle cannot be written; a part that is
// missing or unreadable is named in the bundle instead.
#pragma once

#include "core/settings_file.h"
#include "zip/zip_writer.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace ruz::launch {

// What the launcher folder does not tell by itself.
struct SupportFacts {
    QString launcherVersion;
    QString system;
    QString wine;
    QStringList shardReport; // the comparison with the shard's lists
    QDateTime made;
};

// Every form the passwords of these settings can take in a file (the clear password, its
// scrambled line, the proxy password, percent-encoded and base64 forms, the proxy login as a
// BasicAuth header carries it), in UTF-8 and Windows-1252 bytes. Empty forms are left out.
QList<QByteArray> secretForms(const SettingsFile& settings);

// The bundle's entries from the launcher folder.
QList<zip::ZipInput> supportBundleEntries(const QString& starterDir, const SupportFacts& facts);

// Where the bundle goes: the desktop folder when there is one, else the launcher folder.
QString supportBundleFolder(const QString& starterDir);

// Writes the bundle into folder and returns its path ("RU-Zivoduv-Support-<date>-<time>.zip").
QString writeSupportBundle(const QString& starterDir, const QString& folder,
                           const SupportFacts& facts);

} // namespace ruz::launch
