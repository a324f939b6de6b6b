/*
 * Bridges programs and paths between Linux and Wine. A file that starts with "MZ" counts as a
 * Windows program, and programInvocation then runs it through the Wine command (RUZ_WINE, else
 * "wine", looked up on the PATH), turning absolute Linux paths in its arguments into Z: paths.
 * fromWindowsPath goes back through the drive links in the prefix (WINEPREFIX, else ~/.wine).
 */
#include "platform/wine.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace ruz::platform {

// Only the first two bytes are checked; an unreadable file counts as a native program.
bool isWindowsProgram(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(2) == "MZ";
}

QString wineCommand() {
    QString name = qEnvironmentVariable("RUZ_WINE");
    if (name.isEmpty())
        name = QStringLiteral("wine");
    // A name with a separator is a path, made absolute against the current folder; a bare name not
    // found on the PATH is returned as is.
    if (name.contains(DirSeparator))
        return QFileInfo(name).absoluteFilePath();
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? name : found;
}

QString winePrefix() {
    QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (prefix.isEmpty())
        prefix = QDir::homePath() + QStringLiteral("/.wine");
    return withTrailingSeparator(prefix);
}

QString toWindowsPath(const QString& localPath) {
    // Relative paths stay as they are; "/home/a/x.exe" becomes "Z:\home\a\x.exe".
    if (!localPath.startsWith(DirSeparator))
        return localPath;
    QString path = localPath;
    path.replace(DirSeparator, u'\\');
    return QStringLiteral("Z:") + path;
}

QString fromWindowsPath(const QString& windowsPath) {
    // Only an ASCII letter followed by a colon counts as a drive.
    if (windowsPath.size() < 2 || windowsPath[1] != u':' || !windowsPath[0].isLetter() ||
        windowsPath[0].unicode() > 127)
        return windowsPath;
    const QChar letter = windowsPath[0].toLower();
    const QString prefix = winePrefix();
    QString root;
    // Example: "C:\UO\a.exe" with dosdevices/c: present gives that link's canonical path followed
    // by "/UO/a.exe".
    const QFileInfo device(prefix + QStringLiteral("dosdevices/") + letter + u':');
    if (device.exists())
        root = device.canonicalFilePath();
    else if (letter == u'c' && QFileInfo(prefix + QStringLiteral("drive_c")).isDir())
        root = prefix + QStringLiteral("drive_c");
    else
        return windowsPath;
    QString rest = windowsPath.mid(2);
    rest.replace(u'\\', DirSeparator);
    // Joins root and rest with exactly one separator.
    if (root.endsWith(DirSeparator) && rest.startsWith(DirSeparator))
        root.chop(1);
    else if (!root.endsWith(DirSeparator) && !rest.isEmpty() && !rest.startsWith(DirSeparator))
        root += DirSeparator; // "C:UO" (relative to the drive's current folder): from its root
    return root + rest;
}

ProgramInvocation programInvocation(const QString& programPath, const QStringList& arguments) {
    if (!isWindowsProgram(programPath))
        return {programPath, arguments};
    QStringList wineArguments{QFileInfo(programPath).absoluteFilePath()};
    for (const QString& argument : arguments)
        wineArguments.append(toWindowsPath(argument));
    return {wineCommand(), wineArguments};
}

} // namespace ruz::platform
