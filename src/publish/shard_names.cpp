#include "publish/shard_names.h"

#include "core/folders.h"
#include "core/record_check.h"
#include "core/records.h"

#include <QHash>
#include <QRegularExpression>

namespace ruz::publish {

namespace {

// The game file's name as one Windows file: separators and "." components normalised, case
// folded. Empty with `why` set when the name leaves the game folder.
QString sameFileKey(const QString& written, QString& why) {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (written.startsWith(u'\\') || written.startsWith(u'/')) {
        why = QStringLiteral("starts at the root");
        return {};
    }
    if (drive.match(written).hasMatch()) {
        why = QStringLiteral("names a drive");
        return {};
    }
    QStringList parts;
    for (const QString& part : QString(written).replace(u'/', u'\\').split(u'\\')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            why = QStringLiteral("leads out of the game folder with \"..\"");
            return {};
        }
        parts.append(part);
    }
    return parts.join(u'\\').toCaseFolded();
}

bool isLauncherName(const QString& name) {
    const QStringList own =
        LauncherFolder::ownNames() +
        QStringList{LauncherFolder::ServerVersionFile, LauncherFolder::CrcListFile,
                    LauncherFolder::PatchToolFile,     LauncherFolder::FetchedMirrorListFile,
                    LauncherFolder::ReleaseListFile,   LauncherFolder::ReleaseSignatureFile};
    return own.contains(name, Qt::CaseInsensitive);
}

} // namespace

QStringList checkGameFileNames(const QString& file, const QStringList& lines) {
    QStringList faults;
    QHash<QString, int> seen;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!isRecordLine(lines[i]))
            continue;
        const int line = int(i + 1);
        const QString name = extrahiere(lines[i], 1);
        if (name.isEmpty())
            continue; // reported by the record check
        QString why;
        const QString key = sameFileKey(name, why);
        if (key.isEmpty() && !why.isEmpty()) {
            faults.append(faultLine(file, line,
                                    QStringLiteral("the file name \"%1\" %2; players' launchers "
                                                   "refuse the version")
                                        .arg(name, why)));
            continue;
        }
        if (seen.contains(key)) {
            faults.append(faultLine(file, line,
                                    QStringLiteral("\"%1\" is on Windows the same file as line %2; "
                                                   "players would lose one of them")
                                        .arg(name)
                                        .arg(seen.value(key))));
            continue;
        }
        seen.insert(key, line);
    }
    return faults;
}

QStringList checkLauncherNames(const QString& file, const QStringList& lines) {
    QStringList faults;
    for (const NumberedRecord& r : recordLines(lines)) {
        const QString crcFile = extrahiere(r.text, 2);
        const QString patch = extrahiere(r.text, 4);
        if (!crcFile.isEmpty() && isLauncherName(crcFile))
            faults.append(faultLine(file, r.line,
                                    QStringLiteral("the CRC file name \"%1\" is one of the "
                                                   "launcher's own files, which the download "
                                                   "would replace")
                                        .arg(crcFile)));
        if (!patch.isEmpty() &&
            (isLauncherName(patch) || isLauncherName(patch + QStringLiteral(".pat")) ||
             isLauncherName(patch + QStringLiteral(".zip"))))
            faults.append(faultLine(file, r.line,
                                    QStringLiteral("the patch name \"%1\" is one of the launcher's "
                                                   "own files, which the download would replace")
                                        .arg(patch)));
    }
    return faults;
}

} // namespace ruz::publish
