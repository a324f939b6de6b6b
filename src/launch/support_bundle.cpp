#include "launch/support_bundle.h"

#include "core/folders.h"
#include "core/url_passwords.h"
#include "launch/scrambling.h"
#include "launch/settings_file.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace ruz::launch {

namespace {

const QByteArray Removed = "(entfernt)";

// How much of each of the launcher's files the bundle takes: the end of a log says what went
// wrong last, and a log of any size costs no more memory than this.
constexpr qint64 TailBytes = 1 << 20;

void addForms(QList<QByteArray>& forms, const QString& secret) {
    if (secret.isEmpty())
        return;
    const QByteArray utf8 = secret.toUtf8();
    for (const QByteArray& form :
         {utf8, platform::toAnsi(secret), QUrl::toPercentEncoding(secret), utf8.toBase64(),
          utf8.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)}) {
        if (!form.isEmpty() && !forms.contains(form))
            forms.append(form);
    }
}

// Every form removed from the bytes, the longest first (a form may hold a shorter one), and the
// password of every URL.
QByteArray cleaned(QByteArray bytes, QList<QByteArray> forms) {
    // Windows-1252 maps every byte to a character and back, so UTF-8 text comes through as well.
    bytes = platform::toAnsi(withoutUrlPasswords(platform::fromAnsi(bytes)));
    std::sort(forms.begin(), forms.end(),
              [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
    for (const QByteArray& form : forms)
        bytes.replace(form, Removed);
    return bytes;
}

// The file's end; a link or a file with further names is not read (as root, a planted link
// would pack any file of the system).
QByteArray fileOrNote(const QString& path) {
    if (!platform::nameExists(path))
        return "(fehlt)\r\n";
    try {
        bool cut = false;
        QByteArray bytes = platform::readFileTail(path, TailBytes, &cut);
        if (cut)
            bytes.prepend(
                platform::toAnsi(QStringLiteral("(gekürzt: nur das Ende der Datei)\r\n")));
        return bytes;
    } catch (const std::exception& e) {
        return "(nicht lesbar: " + QByteArray(e.what()) + ")\r\n";
    }
}

QByteArray textLines(const QStringList& lines) {
    return lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

} // namespace

QList<QByteArray> secretForms(const SettingsFile& settings) {
    QList<QByteArray> forms;
    const QString scrambled = settings.scrambledPassword;
    if (!scrambled.isEmpty()) {
        addForms(forms, scrambled);
        try {
            addForms(forms, unscramblePassword(scrambled));
        } catch (const std::exception&) {
            // A line that does not unscramble is removed as it stands.
        }
    }
    const QString& proxyPassword = settings.proxyPassword;
    addForms(forms, proxyPassword);
    if (!proxyPassword.isEmpty())
        addForms(forms, settings.proxyUser + u':' + proxyPassword);
    return forms;
}

QList<zip::ZipInput> supportBundleEntries(const QString& starterDir, const SupportFacts& facts) {
    const QString settingsPath = settingsFilePath(starterDir);
    SettingsFile settings; // no password when the file is missing or unreadable
    QByteArray settingsBytes;
    if (QFileInfo::exists(settingsPath)) {
        try {
            settings = SettingsFile::read(settingsPath);
            SettingsFile shown = settings;
            shown.scrambledPassword = QString::fromLatin1(Removed);
            shown.proxyPassword = QString::fromLatin1(Removed);
            settingsBytes = platform::encodeLines(shown.lines());
        } catch (const std::exception& e) {
            // Unreadable as settings: nothing of it goes in, it may hold a password anywhere.
            settingsBytes = "(nicht lesbar: " + QByteArray(e.what()) + ")\r\n";
        }
    } else {
        settingsBytes = "(fehlt)\r\n";
    }
    const QList<QByteArray> forms = secretForms(settings);

    QList<zip::ZipInput> entries;
    auto add = [&](const QString& name, const QByteArray& bytes) {
        entries.append({name, cleaned(bytes, forms), 0644});
    };
    const LauncherFolder launcher(starterDir);
    add(LauncherFolder::LogBookFile, fileOrNote(launcher.logBook()));
    add(LauncherFolder::SettingsFile, settingsBytes);
    add(LauncherFolder::InstallPathFile, fileOrNote(launcher.installPath()));
    add(LauncherFolder::PatchToolOutputFile, fileOrNote(launcher.patchToolOutput()));
    add(QStringLiteral("System.txt"),
        textLines({QStringLiteral("Starter: ") + facts.launcherVersion,
                   QStringLiteral("Ordner: ") + starterDir,
                   QStringLiteral("System: ") + facts.system, QStringLiteral("Wine: ") + facts.wine,
                   QStringLiteral("Erstellt: ") + facts.made.toString(Qt::ISODate)}));
    add(QStringLiteral("Pruefbericht.txt"), textLines(facts.shardReport));
    return entries;
}

QString supportBundleFolder(const QString& starterDir) {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString home = QDir::homePath();
    if (!desktop.isEmpty() && QDir::cleanPath(desktop) != QDir::cleanPath(home) &&
        QFileInfo(desktop).isDir())
        return desktop;
    return starterDir;
}

QString writeSupportBundle(const QString& starterDir, const QString& folder,
                           const SupportFacts& facts) {
    const QString path =
        QDir(folder).filePath(QStringLiteral("RU-Zivoduv-Support-%1.zip")
                                  .arg(facts.made.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    zip::writeZip(path, supportBundleEntries(starterDir, facts));
    // The log book and the game folder's path are the player's own business.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

} // namespace ruz::launch
