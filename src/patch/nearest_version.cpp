#include "patch/nearest_version.h"

#include "core/folders.h"
#include "core/records.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace ruz::patch {

namespace {

quint64 bytesApart(qint64 listed, quint64 found) {
    const quint64 expected = listed < 0 ? 0 : static_cast<quint64>(listed);
    return expected > found ? expected - found : found - expected;
}

bool nearer(const VersionComparison& a, const VersionComparison& b) {
    if (a.differences.size() != b.differences.size())
        return a.differences.size() < b.differences.size();
    return a.differingBytes < b.differingBytes;
}

// uo.cfg holds the game's password in the clear: its size and CRC-32 would give it away to
// whoever reads the report, so neither is told, nor counted in the bytes apart.
bool holdsGamePassword(const FileDifference& d) {
    const QString name = d.listed.name;
    const qsizetype cut = std::max(name.lastIndexOf(u'\\'), name.lastIndexOf(u'/'));
    return name.sliced(cut + 1).compare(GameFolder::ClientConfigFile, Qt::CaseInsensitive) == 0;
}

QString foundText(const FileDifference& d) {
    if (holdsGamePassword(d) && d.kind != FileDifference::Kind::Missing)
        return QStringLiteral("differs (size and CRC-32 not shown: it holds the password)");
    switch (d.kind) {
    case FileDifference::Kind::Missing:
        return QStringLiteral("missing");
    case FileDifference::Kind::Size:
        return QStringLiteral("found %1 bytes").arg(d.foundSize);
    case FileDifference::Kind::Crc:
        return QStringLiteral("found CRC-32 %1").arg(d.foundCrc);
    }
    return QString();
}

} // namespace

VersionComparison compareVersion(InstallationCheck& check, const QString& gameFolder,
                                 const QStringList& entries) {
    VersionComparison result;
    result.fileCount = entries.size();
    for (const QString& line : entries) {
        FileDifference d;
        d.listed = parseFileEntry(line);
        // The same look-up as the verification's: a name that cannot lie below the game folder
        // finds nothing.
        const QString path = pathBelow(gameFolder, d.listed.name);
        if (path.isEmpty() || !platform::fileExists(path)) {
            d.kind = FileDifference::Kind::Missing;
        } else {
            d.foundSize = FindFileSize(path);
            if (d.listed.size < 0 || d.foundSize != static_cast<quint64>(d.listed.size)) {
                d.kind = FileDifference::Kind::Size;
            } else {
                d.foundCrc = check.gameFileCrc(path, d.foundSize);
                if (static_cast<qint64>(d.foundCrc) == d.listed.crc)
                    continue;
                d.kind = FileDifference::Kind::Crc;
            }
        }
        result.differingBytes += bytesApart(d.listed.size, d.foundSize);
        result.differences.push_back(std::move(d));
    }
    return result;
}

std::optional<VersionComparison> nearestVersion(InstallationCheck& check, const QStringList& list,
                                                const QString& starterDir,
                                                const QString& gameFolder) {
    std::optional<VersionComparison> nearest;
    for (const QString& line : list) {
        if (!isRecordLine(line))
            continue;
        const QString crcFile = extrahiere(line, 2);
        const QString crcPath = pathBelow(starterDir, crcFile);
        if (crcPath.isEmpty())
            continue;
        const QStringList entries = platform::loadLines(crcPath);
        if (entries.isEmpty())
            continue;
        VersionComparison c = compareVersion(check, gameFolder, entries);
        c.version = extrahiere(line, 1);
        c.crcFile = crcFile;
        if (!nearest || nearer(c, *nearest))
            nearest = std::move(c);
        else if (!nearer(*nearest, c))
            nearest->equallyNear.append(c.version);
    }
    return nearest;
}

QStringList describeComparison(const VersionComparison& c) {
    quint64 shownBytes = c.differingBytes;
    for (const FileDifference& d : c.differences)
        if (holdsGamePassword(d))
            shownBytes -= bytesApart(d.listed.size, d.foundSize);
    QStringList lines{QStringLiteral("Nearest version: %1 (%2), %3 of %4 files differ, %5 bytes "
                                     "apart in size")
                          .arg(c.version, c.crcFile)
                          .arg(c.differences.size())
                          .arg(c.fileCount)
                          .arg(shownBytes)};
    if (!c.equallyNear.isEmpty())
        lines.append(QStringLiteral("Equally near: %1 (the first in the list is shown)")
                         .arg(c.equallyNear.join(QStringLiteral(", "))));
    for (const FileDifference& d : c.differences)
        lines.append(QStringLiteral("%1: listed %2 bytes, CRC-32 %3; %4")
                         .arg(d.listed.name)
                         .arg(d.listed.size)
                         .arg(d.listed.crc)
                         .arg(foundText(d)));
    return lines;
}

} // namespace ruz::patch
