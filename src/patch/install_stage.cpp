/*
 * Works out whether the shard's file store can install the current version into a game folder, and
 * what that costs, then performs the install. offer() fetches the CRC list and the current
 * version's CRC file. It then goes through planFor, which compares the folder with that version
 * and asks the store for each stored file's size. planInstall turns the result into an
 * InstallOffer. run() rebuilds the same plan inside the patch cycle, checks the disk space and the
 * folder, and hands the plan to RepairStage::mend. It then touches up what the store cannot carry:
 * execute bits and empty configuration files.
 */
#include "patch/install_stage.h"

#include "core/file_names.h"
#include "core/progress_text.h"
#include "core/records.h"
#include "core/shard_records.h"
#include "core/stage_texts.h"
#include "patch/crc_file.h"
#include "patch/file_store.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <functional>
#include <vector>

namespace ruz::patch {

namespace {

// The fetches of the offer: their failures only mean that nothing is offered.
const FetchTexts ListFetch{
    .missing = {},
    .noAnswer = {},
    .broken = {},
    .notSaved = std::nullopt,
    .stage = QStringLiteral("Installation"),
    .cleanUpOnRefusal = false,
};

// The store keeps a file's bytes, not its permissions: a program of this system's own (an ELF
// file or a script, such as a native game client) is made runnable again once installed. A
// Windows program runs through Wine and needs nothing.
void makeNativeProgramRunnable(const QString& path) {
    // A file that cannot be opened is left as it is; nothing is reported.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Four bytes are enough for both tests: the ELF magic is four bytes and a script marker is
    // two.
    const QByteArray start = file.read(4);
    file.close();
    if (start != QByteArrayLiteral("\x7f"
                                   "ELF") &&
        !start.startsWith("#!"))
        return;
    // The execute bits are added to the file's current permissions, so its read and write bits
    // stay as they were.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                        QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

} // namespace

bool isEmptyOrMissingFolder(const QString& path) {
    // An empty path never counts as a folder to install into.
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // A path that does not exist counts as missing, unless it is a dangling symbolic link, which
    // is refused.
    if (!info.exists())
        return !info.isSymLink();
    if (!info.isDir())
        return false;
    // Hidden and system entries count too, so a folder holding only a dot file is not empty.
    return QDir(path)
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
        .isEmpty();
}

bool installUnderWay(const LauncherFolder& launcher, const GameFolder& game) {
    // The record is read only when the game path is set and the record file exists.
    if (game.path().isEmpty() || !platform::fileExists(launcher.installRecord()))
        return false;
    QStringList lines;
    try {
        lines = platform::loadLines(launcher.installRecord());
    } catch (const Error&) {
        // A record that cannot be read counts as no install under way, rather than stopping the
        // start.
        return false;
    }
    // Only the first line is compared, exactly as written, so a record naming another folder
    // leaves this one untouched.
    return !lines.isEmpty() && lines.first() == game.path();
}

void recordInstallUnderWay(const LauncherFolder& launcher, const GameFolder& game) {
    // The record holds one line, the game folder's path, which installUnderWay compares against
    // later.
    platform::saveLines(launcher.installRecord(), {game.path()});
}

void removeInstallRecord(const LauncherFolder& launcher) {
    platform::removeFile(launcher.installRecord());
}

qint64 freeDiskBytes(const QString& folder) {
    QFileInfo at(folder);
    // Climbs to the nearest existing ancestor. For "/games/uo/new" where only "/games" exists, the
    // free space of the disk holding "/games" is returned.
    while (!at.exists()) {
        const QString above = at.absolutePath();
        // At the top of the path, absolutePath equals the path itself; nothing above exists, so
        // the answer is not known.
        if (above == at.absoluteFilePath())
            return -1;
        at = QFileInfo(above);
    }
    const QStorageInfo storage(at.absoluteFilePath());
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

std::optional<QString> currentVersionLine(const QStringList& list) {
    // Lines that are not records are skipped; the first record that parses as playable wins,
    // whatever follows it.
    for (const QString& line : list)
        if (isRecordLine(line) && CrcListRecord::parse(line).isPlayable())
            return line;
    return std::nullopt;
}

std::optional<InstallOffer> planInstall(const QString& version, const QList<FileEntry>& entries,
                                        const std::vector<FileDifference>& differences,
                                        const QHash<QString, qint64>& storedSizes) {
    if (entries.isEmpty())
        return std::nullopt;
    InstallOffer offer;
    offer.version = version;
    offer.plan.version = version;
    // Negative listed sizes count as zero, so they never reduce the total.
    for (const FileEntry& entry : entries)
        offer.gameBytes += quint64(std::max<qint64>(entry.size, 0));
    QSet<QString> counted;
    std::vector<quint64> fetchedSizes;
    for (const FileDifference& d : differences) {
        const std::optional<QString> name = storedFileName(d.listed);
        const qint64 size = name ? storedSizes.value(*name, 0) : 0;
        // A stored name that cannot be derived, or a size of zero or less, sinks the whole offer:
        // the install must be able to place every differing file.
        if (size <= 0)
            return std::nullopt;
        offer.plan.files.push_back({d.listed, *name, size});
        // A file in the folder that differs is replaced: its bytes are freed only afterwards.
        offer.neededBytes += quint64(d.listed.size);
        // Several listed files may come from one stored file; its size is fetched and counted
        // once.
        if (!counted.contains(*name)) {
            counted.insert(*name);
            fetchedSizes.push_back(quint64(size));
            offer.plan.bytesToFetch += quint64(size);
        }
    }
    // The stored file being placed lies beside the launcher while it is inflated, and the next
    // one arrives meanwhile.
    std::sort(fetchedSizes.begin(), fetchedSizes.end(), std::greater<>());
    // Adds the two largest stored sizes, or fewer when fewer files are fetched. With stored sizes
    // 30, 50 and 10, the sum is 80, on top of the listed sizes of every differing file.
    for (size_t i = 0; i < std::min<size_t>(2, fetchedSizes.size()); ++i)
        offer.neededBytes += fetchedSizes[i];
    return offer;
}

StageFailure installSpaceFailure(const InstallOffer& offer, const GameFolder& game) {
    // The first text is for the player, the second for the log book with exact byte counts.
    return {QStringLiteral("Für die Installation von Ultima-Online in %1 werden %2 auf der "
                           "Festplatte gebraucht, frei sind nur %3: Es fehlen %4. Bitte schaffe "
                           "Platz oder wähle ein anderes Verzeichnis.")
                .arg(game.path(), byteAmountText(qint64(offer.neededBytes)),
                     byteAmountText(offer.freeBytes), byteAmountText(qint64(offer.missingBytes()))),
            QStringLiteral("Zu wenig Platz für die Installation in %1: %2 Bytes gebraucht, %3 "
                           "Bytes frei (Installation)")
                .arg(game.path())
                .arg(offer.neededBytes)
                .arg(offer.freeBytes),
            false};
}

QString installQuestion(const InstallOffer& offer) {
    QString question =
        QStringLiteral("Im Verzeichnis \"%1\" ist Ultima-Online noch nicht installiert. "
                       "RU-Zivoduv kann das Spiel vom Server laden und dort installieren: Es "
                       "werden %2 geladen, das Spiel braucht %3 auf der Festplatte")
            .arg(offer.folder, byteAmountText(qint64(offer.fetchBytes())),
                 byteAmountText(qint64(offer.gameBytes)));
    // The free space is mentioned only when freeDiskBytes could find it.
    if (offer.freeBytes >= 0)
        question += QStringLiteral(" (frei sind %1)").arg(byteAmountText(offer.freeBytes));
    return question + QStringLiteral(".\n\nSoll Ultima-Online jetzt dort installiert werden?");
}

QString installedLog(const QString& folder, const QString& version) {
    return QStringLiteral("Ultima-Online Version %1 in %2 aus dem Dateispeicher installiert "
                          "(Installation)")
        .arg(version, folder);
}

std::optional<InstallOffer> InstallStage::offer() {
    const FetchResult listFetch =
        context_.fetch.file(DownloadFolder::CrcListFile, SmallFileLimit, ListFetch);
    if (!listFetch.fetched())
        return std::nullopt;
    const QStringList list = platform::loadLines(listFetch.localPath);
    const std::optional<QString> current = currentVersionLine(list);
    if (!current)
        return std::nullopt;
    const QString crcFile = CrcListRecord::parse(*current).crcFile;
    // The CRC file's name must be plain and must not be one of the launcher's own names, since it
    // is fetched into the launcher folder.
    if (!isPlainFileName(crcFile) || LauncherFolder::isLauncherFile(crcFile))
        return std::nullopt;
    if (!context_.fetch.file(crcFile, SmallFileLimit, ListFetch).fetched())
        return std::nullopt;
    // A check made here for the offer only, with no third argument, and sharing the context's
    // checkpoint.
    InstallationCheck check(context_.launcher, game_, nullptr, context_.checkpoint);
    try {
        return planFor(check, list);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<InstallOffer> InstallStage::planFor(InstallationCheck& check,
                                                  const QStringList& list) {
    const std::optional<QString> current = currentVersionLine(list);
    if (!current)
        return std::nullopt;
    const CrcListRecord record = CrcListRecord::parse(*current);
    const QString crcPath = pathBelow(context_.launcher.path(), record.crcFile);
    // The CRC file must already lie beside the launcher; offer() fetched it, and run() relies on
    // the cycle having done so.
    if (crcPath.isEmpty() || !platform::fileExists(crcPath))
        return std::nullopt;
    const QList<FileEntry> entries = readCrcFile(crcPath, record.crcFile);
    // Only a folder that is empty or holds what an earlier install placed is read: its files
    // that check out are not fetched again.
    const VersionComparison compared = compareVersion(check, entries);
    QHash<QString, qint64> sizes;
    for (const FileDifference& d : compared.differences) {
        const std::optional<QString> name = storedFileName(d.listed);
        if (!name)
            return std::nullopt;
        if (sizes.contains(*name))
            continue;
        // Each stored name is queried once, as the sizes hash skips repeats, and the checkpoint
        // runs after every query.
        const qint64 size = storedSize_(DownloadFolder::storedFilePath(*name));
        context_.checkpoint();
        if (size <= 0)
            return std::nullopt;
        sizes.insert(*name, size);
    }
    std::optional<InstallOffer> offer =
        planInstall(record.version, entries, compared.differences, sizes);
    if (offer) {
        offer->folder = game_.path();
        // Free space is measured here, so an offer and a run each see the disk as it is at that
        // moment.
        offer->freeBytes = freeDiskBytes(game_.path());
    }
    return offer;
}

RepairResult InstallStage::run(InstallationCheck& check, const QStringList& list) {
    std::optional<InstallOffer> offer;
    try {
        offer = planFor(check, list);
    } catch (const Error& e) {
        // Any error while planning, including from the size queries, is reported to the player as
        // the store being unreachable.
        return {RepairResult::Kind::Failed,
                {},
                {stage_text::ConnectionFailed,
                 QStringLiteral("Dateispeicher des Servers nicht erreichbar: %1 (Installation)")
                     .arg(e.message()),
                 true}};
    }
    if (!offer)
        return {RepairResult::Kind::NotPossible, {}, {}};
    // Fails only when the free space is known and short; unknown free space lets the install go
    // ahead.
    if (offer->missingBytes() > 0)
        return {RepairResult::Kind::Failed, {}, installSpaceFailure(*offer, game_)};
    if (!QDir().mkpath(game_.path()))
        return {RepairResult::Kind::Failed,
                {},
                {QStringLiteral("*** Fehler bei der Installation ***\r\nDas Verzeichnis %1 konnte "
                                "nicht angelegt werden. Bitte prüfe, ob RU-Zivoduv dort schreiben "
                                "darf...Abbruch. Bitte RU-Zivoduv neu starten.")
                     .arg(game_.path()),
                 QStringLiteral("Verzeichnis %1 konnte nicht angelegt werden (Installation)")
                     .arg(game_.path()),
                 true}};
    RepairStage stage(context_, game_, storedSize_, RepairStage::Purpose::Install);
    // Only a fully mended plan goes on to the finishing steps below; any other result is passed
    // back as it is.
    const RepairResult result = stage.mend(offer->plan);
    if (result.kind != RepairResult::Kind::Mended)
        return result;
    // Every planned file is looked at, and only ELF files and scripts get execute bits.
    for (const RepairFile& file : offer->plan.files)
        makeNativeProgramRunnable(file.listed.name.pathIn(game_.path()));
    // The game's configuration files are in every player's folder but never in the store: the
    // game start fills them in (the account, the login server), as in a folder from CD.
    if (!platform::fileExists(game_.clientConfig()))
        platform::saveLines(game_.clientConfig(), {}, platform::FileAccess::OwnerOnly,
                            platform::TextForm::Ansi);
    if (!platform::fileExists(game_.loginConfig()))
        platform::saveLines(game_.loginConfig(), {}, platform::FileAccess::Normal,
                            platform::TextForm::Ansi);
    return result;
}

} // namespace ruz::patch
