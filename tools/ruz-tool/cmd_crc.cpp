// crc32, verify and mkcrc: the CRC-32 and the installation check as the launcher runs them, and
// the writing of a version CRC file, for shard staff preparing a version.
//
//   ruz-tool crc32 FILE...
//       The CRC-32 of each file as an unsigned decimal number, the form version CRC files use.
//       One file: just the number. Several: "<crc>  <file>" per line. Exit 1 if any file cannot
//       be read.
//   ruz-tool verify [--explain [--store DOWNLOADFOLDER|URL]] CRC32LISTE GAMEFOLDER
//       Prints the version that the game folder holds, found as the launcher finds it from the
//       CRC list and the version CRC files beside it. Exit 1 when no version matches, 2 when a
//       CRC file is missing or a file cannot be read. With --explain, when no version matches,
//       prints the nearest version and each of its files that the game folder lacks or holds
//       otherwise. With --store, the file store of a download folder or base URL as well: for
//       each differing file whether the store holds it, and the version that the launcher's
//       repair would mend the game folder to, with the bytes it would fetch.
//   ruz-tool mkcrc [-o OUTPUT] GAMEFOLDER [FILE...]
//       Writes a version CRC file ("name|crc|size|" lines, CR LF, names relative to the game
//       folder with backslashes) to stdout or to OUTPUT. FILE names are relative to the game
//       folder; without them every file below the folder is listed, sorted by name, except the
//       files the launcher itself writes, rewrites or removes in a game folder (uo.cfg, login.cfg,
//       RUZivoduvLokal.txt, uopatch.exe, uopatch.xxx, patpat.def, the launcher's own files when
//       it lives there): no player's copy of those ever matches. Named explicitly, they are listed;
//       left out, they are named on stderr.
#include "commands.h"
#include "store_sizes.h"

#include "core/file_names.h"
#include "core/folders.h"
#include "core/records.h"
#include "patch/crc32.h"
#include "patch/crc_file.h"
#include "patch/file_store.h"
#include "patch/launcher_files.h"
#include "patch/nearest_version.h"
#include "patch/repair_plan.h"
#include "patch/repair_stage.h"
#include "patch/verification.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace ruz::tool {

namespace {

void printError(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int usageError(const char* usage) {
    std::fprintf(stderr, "usage: ruz-tool %s\n", usage);
    return 2;
}

void printNearestVersion(patch::InstallationCheck& check, const QStringList& list) {
    const auto nearest = patch::nearestVersion(check, list);
    if (!nearest) {
        std::printf("No version of the list lists any file.\n");
        return;
    }
    for (const QString& line : patch::describeComparison(*nearest))
        std::printf("%s\n", line.toLocal8Bit().constData());
}

// What the store holds of the nearest version's differing files, and what a repair would do.
void printStoreView(patch::InstallationCheck& check, const QStringList& list,
                    const QString& store) {
    const auto nearest = patch::nearestVersion(check, list);
    const std::vector<patch::VersionComparison> all = patch::compareAllVersions(check, list);
    const QHash<QString, qint64> sizes = askStore(store, patch::storeFilesToAsk(all));
    if (nearest) {
        for (const patch::FileDifference& d : nearest->differences) {
            const auto name = patch::storedFileName(d.listed);
            const qint64 size = name ? sizes.value(*name, 0) : 0;
            if (size > 0)
                std::printf("%s: in the store as %s, %lld bytes\n",
                            d.listed.name.written().toLocal8Bit().constData(),
                            patch::storedFilePath(*name).toLocal8Bit().constData(),
                            static_cast<long long>(size));
            else
                std::printf("%s: not in the store\n",
                            d.listed.name.written().toLocal8Bit().constData());
        }
    }
    const auto plan = patch::planRepair(all, sizes);
    if (!plan) {
        std::printf("The store cannot mend the game folder: every version needs a file it "
                    "lacks.\n");
        return;
    }
    std::printf("Repair from the store: version %s, %lld files, %llu bytes to fetch.\n",
                plan->version.toLocal8Bit().constData(), static_cast<long long>(plan->files.size()),
                static_cast<unsigned long long>(plan->bytesToFetch));
}

QString absoluteFolder(const QString& folder) {
    return platform::withTrailingSeparator(QFileInfo(folder).absoluteFilePath());
}

// One line of a version CRC file for the file at path, named name below the game folder.
QString crcLine(const QString& name, const QString& path) {
    if (name.contains(u'|'))
        throw Error(QStringLiteral("\"%1\": a name with '|' cannot stand in a version CRC file.")
                        .arg(name));
    if (platform::fromAnsi(platform::toAnsi(name)) != name)
        throw Error(
            QStringLiteral("\"%1\": the name has characters outside Windows-1252.").arg(name));
    const quint64 size = patch::FindFileSize(path);
    if (size > quint64(std::numeric_limits<qint32>::max()))
        throw Error(QStringLiteral("\"%1\": files above 2 GiB cannot stand in a version CRC file.")
                        .arg(name));
    return QStringLiteral("%1|%2|%3|").arg(name).arg(patch::FileCRC32(path)).arg(size);
}

bool nameLess(const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// A name (backslashes) whose first component the launcher writes or rewrites in the game folder.
bool writtenByLauncher(const QString& name) {
    // The configuration and version record it writes, and the patch files its finish renames
    // (uopatch.exe to uopatch.xxx) or removes (patpat.def).
    static const QStringList gameFiles = {
        GameFolder::ClientConfigFile,  GameFolder::LoginConfigFile,   GameFolder::LocalVersionFile,
        QStringLiteral("uopatch.exe"), QStringLiteral("uopatch.xxx"), QStringLiteral("patpat.def")};
    const QString first = name.section(u'\\', 0, 0);
    return gameFiles.contains(first, Qt::CaseInsensitive) ||
           patch::launcherOwnFiles().contains(first, Qt::CaseInsensitive);
}

} // namespace

QStringList versionCrcLines(const QString& gameFolder, const QString& skipPath,
                            QStringList* leftOut) {
    const QString folder = absoluteFolder(gameFolder);
    if (!platform::folderExists(folder))
        throw Error(QStringLiteral("\"%1\" is no folder.").arg(gameFolder));
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!skipPath.isEmpty() && QFileInfo(path).absoluteFilePath() == skipPath)
            continue;
        const QString name = path.mid(folder.size()).replace(u'/', u'\\');
        if (writtenByLauncher(name)) {
            if (leftOut)
                leftOut->append(name);
            continue;
        }
        names.append(name);
    }
    std::sort(names.begin(), names.end(), nameLess);
    if (leftOut)
        std::sort(leftOut->begin(), leftOut->end(), nameLess);
    QStringList lines;
    for (const QString& name : names)
        lines.append(crcLine(name, folder + QString(name).replace(u'\\', u'/')));
    return lines;
}

int cmdCrc32(const QStringList& args) {
    if (args.isEmpty())
        return usageError("crc32 FILE...");
    int result = 0;
    for (const QString& file : args) {
        try {
            const quint32 crc = patch::FileCRC32(file);
            if (args.size() == 1)
                std::printf("%u\n", crc);
            else
                std::printf("%u  %s\n", crc, file.toLocal8Bit().constData());
        } catch (const std::exception& e) {
            printError(QString::fromUtf8(e.what()));
            result = 1;
        }
    }
    return result;
}

int cmdVerify(const QStringList& arguments) {
    const char* usage = "verify [--explain [--store DOWNLOADFOLDER|URL]] CRC32LISTE GAMEFOLDER";
    QStringList args = arguments;
    const bool explain = args.removeAll(QStringLiteral("--explain")) > 0;
    QString store;
    const qsizetype storeAt = args.indexOf(QStringLiteral("--store"));
    if (storeAt >= 0) {
        if (!explain || storeAt + 1 >= args.size())
            return usageError(usage);
        store = args[storeAt + 1];
        args.remove(storeAt, 2);
    }
    if (args.size() != 2)
        return usageError(usage);
    try {
        const LauncherFolder launcher(absoluteFolder(QFileInfo(args[0]).path()));
        const GameFolder game(absoluteFolder(args[1]));
        if (!platform::folderExists(game.path())) {
            printError(QStringLiteral("\"%1\" is no folder.").arg(args[1]));
            return 2;
        }
        const QStringList list = platform::loadLines(args[0]);
        patch::InstallationCheck check(launcher, game);
        if (!check.allCrcFilesPresent(list)) {
            printError(QStringLiteral("Version CRC files missing beside the list: %1")
                           .arg(patch::missingCrcFiles(list, launcher.path()).join(u", ")));
            return 2;
        }
        const QString version = check.installedVersion(list);
        if (version.isEmpty()) {
            printError(QStringLiteral("No version of the list matches the game folder."));
            if (explain)
                printNearestVersion(check, list);
            if (!store.isEmpty())
                printStoreView(check, list, store);
            return 1;
        }
        std::printf("%s\n", version.toLocal8Bit().constData());
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return 2;
    }
    return 0;
}

int cmdMkcrc(const QStringList& args) {
    const char* usage = "mkcrc [-o OUTPUT] GAMEFOLDER [FILE...]";
    QString output;
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"-o" || args[i] == u"--output") {
            if (++i == args.size())
                return usageError(usage);
            output = args[i];
        } else {
            positional.append(args[i]);
        }
    }
    if (positional.isEmpty())
        return usageError(usage);
    const QString folder = absoluteFolder(positional.takeFirst());
    if (!platform::folderExists(folder)) {
        printError(QStringLiteral("\"%1\" is no folder.").arg(folder));
        return 2;
    }
    try {
        QStringList lines;
        if (!positional.isEmpty()) {
            for (const QString& name : positional) {
                const QString path = pathBelow(folder, name);
                if (path.isEmpty() || !platform::fileExists(path))
                    throw Error(
                        QStringLiteral("\"%1\" is no file below the game folder.").arg(name));
                const QString relative = path.mid(folder.size()).replace(u'/', u'\\');
                lines.append(crcLine(relative, path));
            }
        } else {
            const QString outputPath =
                output.isEmpty() ? QString() : QFileInfo(output).absoluteFilePath();
            QStringList leftOut;
            lines = versionCrcLines(folder, outputPath, &leftOut);
            if (!leftOut.isEmpty())
                printError(QStringLiteral("Left out, as the launcher writes, renames or "
                                          "removes them in every player's game folder (name "
                                          "them to list them): %1")
                               .arg(leftOut.join(QStringLiteral(", "))));
        }
        const QByteArray bytes = platform::joinLinesAnsi(lines);
        if (output.isEmpty()) {
            if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) !=
                    std::size_t(bytes.size()) ||
                std::fflush(stdout) != 0)
                throw Error(QStringLiteral("Cannot write to the standard output."));
        } else {
            platform::writeFileAtomically(output, bytes);
        }
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

} // namespace ruz::tool
