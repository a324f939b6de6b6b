/*
 * Builds the text lines of a comparison between a game folder and the shard's current lists. The
 * CRC list and each version CRC file it names are fetched into a temporary folder, then a check
 * reports either the matching version or the nearest one with its differences. Any exception on
 * the way becomes the report's last line, so the two header lines always come back.
 */
#include "patch/shard_report.h"

#include "core/downloads.h"
#include "core/folders.h"
#include "patch/crc_file.h"
#include "patch/nearest_version.h"
#include "patch/verification.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QFile>
#include <QTemporaryDir>

namespace ruz::patch {

namespace {

// The file is opened and truncated before the request, so a path that cannot be written throws
// before anything is fetched. The body is capped at SmallFileLimit, and any status outside 200 to
// 299 throws with the URL and status.
void fetchSmallFile(platform::HttpClient& http, const QString& url, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("%1 cannot be written").arg(path));
    platform::HttpRequestOptions request;
    request.bodyLimit = SmallFileLimit;
    const platform::HttpResponse answer = http.get(url, file, request);
    if (answer.status < 200 || answer.status > 299)
        throw Error(QStringLiteral("%1: HTTP status %2").arg(url).arg(answer.status));
}

} // namespace

QStringList shardComparisonReport(platform::HttpClient& http, const QString& downloadBase,
                                  const QString& gameFolder) {
    QStringList report{QStringLiteral("Lists: %1%2").arg(downloadBase, LauncherFolder::CrcListFile),
                       QStringLiteral("Game folder: %1").arg(gameFolder)};
    try {
        // The folder and every fetched file are removed when it goes out of scope at the end of
        // the try block.
        QTemporaryDir folder;
        if (!folder.isValid())
            throw Error(QStringLiteral("no temporary folder"));
        const LauncherFolder lists(platform::withTrailingSeparator(folder.path()));
        const GameFolder game(gameFolder);
        const QString listPath = lists.crcList();
        fetchSmallFile(http, downloadBase + LauncherFolder::CrcListFile, listPath);
        const QStringList list = platform::loadLines(listPath);
        // Only plain names below the temporary folder, as the launcher takes them.
        for (const ListedCrcFile& crcFile : listedCrcFiles(list, lists.path())) {
            // Entries without a path are skipped, and a file already fetched is not fetched again,
            // so a CRC file named twice is downloaded once.
            if (!crcFile.path.isEmpty() && !QFile::exists(crcFile.path))
                fetchSmallFile(http, downloadBase + crcFile.name, crcFile.path);
        }
        InstallationCheck check(lists, game);
        if (!check.allCrcFilesPresent(list)) {
            report.append(QStringLiteral("Version CRC files missing on the server."));
            return report;
        }
        const QString version = check.installedVersion(list);
        if (!version.isEmpty()) {
            report.append(QStringLiteral("Matching version: %1").arg(version));
            return report;
        }
        report.append(QStringLiteral("No version of the list matches the game folder."));
        // This is empty only when no version of the list names any file.
        const auto nearest = nearestVersion(check, list);
        if (nearest)
            report.append(describeComparison(*nearest));
        else
            report.append(QStringLiteral("No version of the list lists any file."));
    } catch (const std::exception& e) {
        report.append(
            QStringLiteral("The lists could not be compared: %1").arg(QString::fromUtf8(e.what())));
    }
    return report;
}

} // namespace ruz::patch
