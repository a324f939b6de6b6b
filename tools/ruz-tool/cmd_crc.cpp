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
//       each differing file whether the store holds it, each version the store could mend with
//       the bytes to the current version (its stored files, then the patch archives after it),
//       and the version that the launcher's repair would mend the game folder to.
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

#include "publish/version_crc.h"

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

void printCrcError(const QString& message) {
    printErrorLine(message);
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
                            DownloadFolder::storedFilePath(*name).toLocal8Bit().constData(),
                            static_cast<long long>(size));
            else
                std::printf("%s: not in the store\n",
                            d.listed.name.written().toLocal8Bit().constData());
        }
    }
    // Every byte to the current version: the stored files and the patch archives after them.
    const QHash<QString, QStringList> ways = patch::patchesToCurrent(list);
    QStringList patches;
    for (const patch::RepairPlan& candidate : patch::repairCandidates(all, sizes))
        for (const QString& p : ways.value(candidate.version))
            if (!patches.contains(p))
                patches.append(p);
    const QHash<QString, quint64> patchBytes =
        patch::patchBytesToCurrent(ways, askDownloadFolder(store, patches));
    for (const patch::RepairPlan& candidate : patch::repairCandidates(all, sizes)) {
        if (!patchBytes.contains(candidate.version)) {
            std::printf("Candidate %s: %llu bytes from the store, cannot reach the current "
                        "version.\n",
                        candidate.version.toLocal8Bit().constData(),
                        static_cast<unsigned long long>(candidate.bytesToFetch));
            continue;
        }
        const quint64 after = patchBytes.value(candidate.version);
        std::printf("Candidate %s: %llu bytes from the store + %llu bytes of patches = %llu "
                    "bytes.\n",
                    candidate.version.toLocal8Bit().constData(),
                    static_cast<unsigned long long>(candidate.bytesToFetch),
                    static_cast<unsigned long long>(after),
                    static_cast<unsigned long long>(candidate.bytesToFetch + after));
    }
    const auto plan = patch::planRepair(all, sizes, patchBytes);
    if (!plan) {
        std::printf("The store cannot mend the game folder: every version needs a file it "
                    "lacks.\n");
        return;
    }
    std::printf("Repair from the store: version %s, %lld files, %llu bytes to fetch.\n",
                plan->version.toLocal8Bit().constData(), static_cast<long long>(plan->files.size()),
                static_cast<unsigned long long>(plan->bytesToFetch));
    if (plan->patchBytes > 0)
        std::printf("Then %llu bytes of patches to the current version.\n",
                    static_cast<unsigned long long>(plan->patchBytes));
}

QString absoluteFolder(const QString& folder) {
    return platform::withTrailingSeparator(QFileInfo(folder).absoluteFilePath());
}

} // namespace

int cmdCrc32(const QStringList& arguments) {
    const QStringList args = parseArguments(arguments).positional;
    if (args.isEmpty())
        throw UsageError();
    int result = 0;
    for (const QString& file : args) {
        try {
            const quint32 crc = patch::FileCRC32(file);
            if (args.size() == 1)
                std::printf("%u\n", crc);
            else
                std::printf("%u  %s\n", crc, file.toLocal8Bit().constData());
        } catch (const std::exception& e) {
            printCrcError(QString::fromUtf8(e.what()));
            result = 1;
        }
    }
    return result;
}

int cmdVerify(const QStringList& arguments) {
    const Arguments a = parseArguments(arguments, {"--explain"}, {"--store"});
    const bool explain = a.has(QStringLiteral("--explain"));
    const QString store = a.value(QStringLiteral("--store"));
    if ((!store.isEmpty() && !explain) || a.positional.size() != 2)
        throw UsageError();
    const QStringList& args = a.positional;
    try {
        const LauncherFolder launcher(absoluteFolder(QFileInfo(args[0]).path()));
        const GameFolder game(absoluteFolder(args[1]));
        if (!platform::folderExists(game.path())) {
            printCrcError(QStringLiteral("\"%1\" is no folder.").arg(args[1]));
            return 2;
        }
        const QStringList list = platform::loadLines(args[0]);
        patch::InstallationCheck check(launcher, game);
        if (!check.allCrcFilesPresent(list)) {
            printCrcError(QStringLiteral("Version CRC files missing beside the list: %1")
                              .arg(patch::missingCrcFiles(list, launcher.path()).join(u", ")));
            return 2;
        }
        const QString version = check.installedVersion(list);
        if (version.isEmpty()) {
            printCrcError(QStringLiteral("No version of the list matches the game folder."));
            if (explain)
                printNearestVersion(check, list);
            if (!store.isEmpty())
                printStoreView(check, list, store);
            return 1;
        }
        std::printf("%s\n", version.toLocal8Bit().constData());
    } catch (const std::exception& e) {
        printCrcError(QString::fromUtf8(e.what()));
        return 2;
    }
    return 0;
}

int cmdMkcrc(const QStringList& args) {
    const Arguments a = parseArguments(args, {}, {"-o", "--output"});
    QStringList positional = a.positional;
    const QString output =
        a.values.value(QStringLiteral("-o"), a.value(QStringLiteral("--output")));
    if (positional.isEmpty())
        throw UsageError();
    const QString folder = absoluteFolder(positional.takeFirst());
    if (!platform::folderExists(folder))
        throw CommandError(QStringLiteral("\"%1\" is no folder.").arg(folder), 2);
    QStringList lines;
    if (!positional.isEmpty()) {
        lines = publish::versionCrcOf(folder, positional);
    } else {
        const QString outputPath =
            output.isEmpty() ? QString() : QFileInfo(output).absoluteFilePath();
        const publish::VersionCrc crc = publish::versionCrc(folder, outputPath);
        lines = crc.lines;
        if (!crc.files.leftOut.isEmpty())
            printCrcError(
                QStringLiteral("Left out, as the launcher writes, renames or removes them "
                               "in every player's game folder (name them to list them): "
                               "%1")
                    .arg(crc.files.leftOut.join(QStringLiteral(", "))));
        for (const QString& link : crc.files.skippedLinks)
            printCrcError(publish::skippedLinkText(link));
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
    return 0;
}

} // namespace ruz::tool
