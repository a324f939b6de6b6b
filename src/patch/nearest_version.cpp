/*
 * Finds the CRC list version that a game folder comes closest to and turns the comparison into
 * report lines. nearestVersion compares the folder against every version whose CRC file lies
 * beside the launcher and ranks them with nearer. describeComparison then writes the chosen
 * comparison out, with foundText giving what was found for each differing file.
 */
#include "patch/nearest_version.h"

#include "patch/crc_file.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace ruz::patch {

namespace {

bool nearer(const VersionComparison& a, const VersionComparison& b) {
    // The count of differing files decides first; bytes only break a tie. Two files that differ by
    // 10 bytes are nearer than three that differ by 1 byte.
    if (a.differences.size() != b.differences.size())
        return a.differences.size() < b.differences.size();
    return a.differingBytes < b.differingBytes;
}

QString foundText(const FileDifference& d) {
    switch (d.kind) {
    case FileDifference::Kind::Missing:
        return QStringLiteral("missing");
    case FileDifference::Kind::Size:
        return QStringLiteral("found %1 bytes").arg(d.foundSize);
    case FileDifference::Kind::Crc:
        return QStringLiteral("found CRC-32 %1").arg(d.foundCrc);
    }
    // Reached only for a kind value outside the enumerators.
    return QString();
}

} // namespace

std::optional<VersionComparison> nearestVersion(InstallationCheck& check, const QStringList& list) {
    std::optional<VersionComparison> nearest;
    for (const ListedVersion& listed : listedVersions(list, check.launcher())) {
        // Versions whose CRC file is absent or lists nothing are skipped, so they neither win nor
        // count as equally near.
        if (!listed.crcFilePresent())
            continue;
        const QList<FileEntry> entries = readCrcFile(listed.crcFilePath, listed.record.crcFile);
        if (entries.isEmpty())
            continue;
        VersionComparison c = compareVersion(check, entries);
        c.version = listed.record.version;
        c.crcFile = listed.record.crcFile;
        // Strictly nearer replaces the current best. When neither is nearer, the later version's
        // name is appended to the earlier one's equallyNear, so the first of a tie stays shown.
        if (!nearest || nearer(c, *nearest))
            nearest = std::move(c);
        else if (!nearer(*nearest, c))
            nearest->equallyNear.append(c.version);
    }
    return nearest;
}

QStringList describeComparison(const VersionComparison& c) {
    QStringList lines{QStringLiteral("Nearest version: %1 (%2), %3 of %4 files differ, %5 bytes "
                                     "apart in size")
                          .arg(c.version, c.crcFile)
                          .arg(c.differences.size())
                          .arg(c.fileCount)
                          .arg(c.differingBytes)};
    // The tie line appears only when another version was exactly as near.
    if (!c.equallyNear.isEmpty())
        lines.append(QStringLiteral("Equally near: %1 (the first in the list is shown)")
                         .arg(c.equallyNear.join(QStringLiteral(", "))));
    for (const FileDifference& d : c.differences)
        lines.append(QStringLiteral("%1: listed %2 bytes, CRC-32 %3; %4")
                         .arg(d.listed.name.written())
                         .arg(d.listed.size)
                         .arg(d.listed.crc)
                         .arg(foundText(d)));
    return lines;
}

} // namespace ruz::patch
