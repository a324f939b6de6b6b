/*
 * Builds the lines of a version CRC file. versionCrcLine checks that a name can stand in a line
 * and formats "name|crc|size|". versionCrc applies it to each name that gameFiles lists, while
 * versionCrcOf applies it to names from the caller, once each resolves to a file inside the game
 * folder.
 */
#include "publish/version_crc.h"

#include "core/file_names.h"
#include "patch/crc32.h"
#include "patch/verification.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QFileInfo>

#include <limits>

namespace ruz::publish {

QString versionCrcLine(const QString& name, const QString& path) {
    // The fields are separated by '|', so such a name would split the line wrongly.
    if (name.contains(u'|'))
        throw Error(QStringLiteral("\"%1\": a name with '|' cannot stand in a version CRC file.")
                        .arg(name));
    // A name that changes on its way to Windows-1252 and back holds a character the code page
    // cannot carry.
    if (platform::fromAnsi(platform::toAnsi(name)) != name)
        throw Error(
            QStringLiteral("\"%1\": the name has characters outside Windows-1252.").arg(name));
    const quint64 size = patch::FindFileSize(path);
    if (size > quint64(std::numeric_limits<qint32>::max()))
        throw Error(QStringLiteral("\"%1\": files above 2 GiB cannot stand in a version CRC file.")
                        .arg(name));
    return QStringLiteral("%1|%2|%3|").arg(name).arg(patch::FileCRC32(path)).arg(size);
}

VersionCrc versionCrc(const QString& gameFolder, const QString& skipPath) {
    VersionCrc crc;
    crc.files = gameFiles(gameFolder, skipPath);
    const QString folder =
        platform::withTrailingSeparator(QFileInfo(gameFolder).absoluteFilePath());
    for (const QString& name : crc.files.names)
        crc.lines.append(versionCrcLine(name, gameFilePath(folder, name)));
    return crc;
}

QStringList versionCrcOf(const QString& gameFolder, const QStringList& names) {
    const QString folder =
        platform::withTrailingSeparator(QFileInfo(gameFolder).absoluteFilePath());
    if (!platform::folderExists(folder))
        throw Error(QStringLiteral("The game folder %1 does not exist.").arg(gameFolder));
    // The trailing '/' keeps a sibling such as "/gamex/a" from passing as below root "/game/".
    const QString root = QFileInfo(folder).canonicalFilePath() + u'/';
    QStringList lines;
    for (const QString& name : names) {
        const QString path = pathBelow(folder, name);
        const QString target = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
        // Whatever resolves outside the folder, for example through a link, is refused like a name
        // pathBelow rejects.
        if (path.isEmpty() || !platform::fileExists(path) || !target.startsWith(root))
            throw Error(QStringLiteral("\"%1\" is no file below the game folder.").arg(name));
        // The listed name is relative and uses backslashes: folder "/g/" and path "/g/data/a.pak"
        // give "data\a.pak".
        lines.append(versionCrcLine(path.mid(folder.size()).replace(u'/', u'\\'), path));
    }
    return lines;
}

} // namespace ruz::publish
