#include "patch/repair_stage.h"

#include "core/download/download_service.h"
#include "core/launcher_cleanup.h"
#include "core/progress_text.h"
#include "core/stage_texts.h"
#include "patch/crc_file.h"
#include "patch/file_store.h"
#include "patch/stored_file.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace ruz::patch {

namespace {

// The player's messages and the log lines of the repair. Its log lines name the stage as
// "(Reparatur)".
namespace text {

const QString Comparing = QStringLiteral(
    "Die Spieldateien entsprechen keiner Version. Sie werden mit allen Versionen verglichen..."
    "Bitte warten.");
const QString AskingStore =
    QStringLiteral("Der Dateispeicher des Servers wird nach fehlenden Dateien gefragt..."
                   "Bitte warten.");

QString fetching(const QString& file, size_t n, size_t of, qint64 bytes) {
    return QStringLiteral("Reparatur: Die Datei %1 wird geladen (%2 von %3, %4 Bytes)..."
                          "Bitte warten.")
        .arg(file)
        .arg(n)
        .arg(of)
        .arg(bytes);
}
QString placing(const QString& file, size_t n, size_t of, qint64 bytes) {
    return QStringLiteral("Reparatur: Die Datei %1 wird geprüft und eingesetzt (%2 von %3, %4 "
                          "Bytes)...Bitte warten.")
        .arg(file)
        .arg(n)
        .arg(of)
        .arg(bytes);
}

// The install's own texts: the same steps, with the files and bytes of the whole game.
QString installing(const RepairPlan& plan, const QString& folder) {
    return QStringLiteral("Ultima-Online wird aus dem Dateispeicher des Servers in %1 installiert: "
                          "%2 Dateien, %3 zu laden...Bitte warten.")
        .arg(folder)
        .arg(plan.files.size())
        .arg(byteAmountText(qint64(plan.bytesToFetch)));
}
// The whole install's bytes so far, with its current speed and the time left once known
// ("12,3 MB von 45,6 MB · 2,1 MB/s · noch 16 s"); the file at work shows its own in the title.
QString installFetching(const QString& file, size_t n, size_t of, quint64 done, quint64 all,
                        double bytesPerSecond) {
    return QStringLiteral("Installation: Die Datei %1 wird geladen (Datei %2 von %3; %4)..."
                          "Bitte warten.")
        .arg(file)
        .arg(n)
        .arg(of)
        .arg(progressText(qint64(done), qint64(all), bytesPerSecond));
}
QString installPlacing(const QString& file, size_t n, size_t of) {
    return QStringLiteral("Installation: Die Datei %1 wird geprüft und eingesetzt (Datei %2 von "
                          "%3)...Bitte warten.")
        .arg(file)
        .arg(n)
        .arg(of);
}
QString installStartLog(const RepairPlan& plan, const QString& folder) {
    return QStringLiteral("Installation von Version %1 in %2: %3 Dateien, %4 Bytes aus dem "
                          "Dateispeicher (Installation)")
        .arg(plan.version, folder)
        .arg(plan.files.size())
        .arg(plan.bytesToFetch);
}
QString installedLog(const RepairFile& file, const QString& version) {
    return QStringLiteral("Datei %1 aus dem Dateispeicher installiert (Version %2, %3 Bytes) "
                          "(Installation)")
        .arg(file.listed.name.written(), version)
        .arg(file.listed.size);
}

QString startLog(const RepairPlan& plan) {
    return QStringLiteral("Spielordner entspricht keiner Version; Reparatur zu Version %1: %2 "
                          "Dateien, %3 Bytes aus dem Dateispeicher (Reparatur)")
        .arg(plan.version)
        .arg(plan.files.size())
        .arg(plan.bytesToFetch);
}
QString mendedLog(const RepairFile& file, const QString& version) {
    return QStringLiteral("Datei %1 aus dem Dateispeicher repariert (Version %2, %3 Bytes) "
                          "(Reparatur)")
        .arg(file.listed.name.written(), version)
        .arg(file.listed.size);
}

// The stage's name in the log lines and its failures' heading.
QString stageName(bool install) {
    return install ? QStringLiteral("Installation") : QStringLiteral("Reparatur");
}
QString heading(bool install) {
    return QStringLiteral("*** Fehler bei der %1 ***\r\n").arg(stageName(install));
}
const QString Restart =
    QStringLiteral("...Abbruch. Bitte RU-Zivoduv neu starten. Tritt der Fehler erneut auf, "
                   "kontaktiere bitte den Staff.");

QString notInStore(const QString& file, bool install) {
    return heading(install) +
           QStringLiteral("Die Datei %1 fehlt im Dateispeicher des Servers").arg(file) + Restart;
}
QString notInStoreLog(const QString& file, const QString& stored, bool install) {
    return QStringLiteral("Speicherdatei %1 für %2 nicht auf dem Server (%3)")
        .arg(stored, file, stageName(install));
}
QString notFetched(const QString& file, bool install) {
    return heading(install) +
           QStringLiteral("Die Datei %1 konnte nicht aus dem Dateispeicher des Servers geladen "
                          "werden")
               .arg(file) +
           Restart;
}
QString notFetchedLog(const QString& file, const QString& stored, bool install) {
    return QStringLiteral("Laden der Speicherdatei %1 für %2 fehlgeschlagen (%3)")
        .arg(stored, file, stageName(install));
}
QString badStoredFile(const QString& file, bool install) {
    return heading(install) +
           QStringLiteral("Die Datei %1 aus dem Dateispeicher des Servers ist fehlerhaft und wurde "
                          "nicht eingesetzt...Abbruch. Bitte informiere den Staff darüber.")
               .arg(file);
}
QString notWritten(const QString& file, bool install) {
    return heading(install) +
           QStringLiteral("Die Datei %1 konnte nicht in den UO-Ordner geschrieben werden. Bitte "
                          "prüfe, ob auf der Festplatte genug Platz frei ist und RU-Zivoduv dort "
                          "schreiben darf...Abbruch. Bitte RU-Zivoduv neu starten.")
               .arg(file);
}
QString placeFailedLog(const QString& why, bool install) {
    return why + QStringLiteral(" (%1)").arg(stageName(install));
}
// A stored file that mirrors sent in part or whole and that does not check out: which server
// sent which pieces, before it comes again from the download folder alone.
QString mirroredStoredFileBrokenLog(const QString& stored, const QString& why,
                                    const QString& sentBy, bool install) {
    return QStringLiteral("Speicherdatei %1 fehlerhaft (%2); geliefert haben sie: %3. Sie wird "
                          "noch einmal vom Downloadserver geladen (%4)")
        .arg(stored, why, sentBy, stageName(install));
}
const QString StoreUnreachableLog =
    QStringLiteral("Dateispeicher des Servers nicht erreichbar: %1 (Reparatur)");

FetchTexts storedFileFetch(const QString& file, const QString& stored, bool install) {
    return {
        .missing = {notInStore(file, install), notInStoreLog(file, stored, install), true},
        .noAnswer = {notFetched(file, install), notFetchedLog(file, stored, install), true},
        .broken = {notFetched(file, install), notFetchedLog(file, stored, install), true},
        .notSaved = std::nullopt,
        .stage = stageName(install),
        .cleanUpOnRefusal = true,
    };
}

} // namespace text

// A name as the player knows it: the game's own backslashes, shown as they are.
const QString& shownName(const RepairFile& file) {
    return file.listed.name.written();
}

// What a run killed while it wrote a game file may have left beside it: the file's name with a
// dot and six characters (the fresh name the new file was written under), holding the first
// bytes of the file. Only a copy that is a true beginning of the file just placed goes; a
// player's own "Map0.mul.backup" stays. `candidates` are the names of that form beside it (see
// GameFolderNames::tornCopiesOf); returns those removed.
QStringList removeTornCopies(const QString& placed, const QStringList& candidates) {
    if (candidates.isEmpty())
        return {};
    const QDir folder = QFileInfo(placed).dir();
    QFile whole(placed);
    if (!whole.open(QIODevice::ReadOnly))
        return {};
    QStringList removed;
    for (const QString& name : candidates) {
        QFile copy(folder.filePath(name));
        if (copy.size() >= whole.size() || !copy.open(QIODevice::ReadOnly))
            continue;
        whole.seek(0);
        bool same = true;
        while (same && !copy.atEnd()) {
            const QByteArray part = copy.read(1 << 20);
            same = !part.isEmpty() && whole.read(part.size()) == part;
        }
        copy.close();
        if (same && platform::removePath(copy.fileName()))
            removed.append(copy.fileName());
    }
    return removed;
}

} // namespace

// The thread that a mend's placements run on, one after another: made with the first placement
// and ended with the mend, not made again for every file.
class PlacingThread {
public:
    PlacingThread() = default;
    ~PlacingThread() {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }
    PlacingThread(const PlacingThread&) = delete;
    PlacingThread& operator=(const PlacingThread&) = delete;

    // Runs `job` on the thread once the job before it has ended; false when no thread is to be
    // had (the caller then does the work itself).
    bool run(std::function<void()> job) {
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { loop(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        {
            const std::lock_guard lock(mutex_);
            job_ = std::move(job);
        }
        wake_.notify_one();
        return true;
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return ending_ || job_; });
                if (!job_)
                    return;
                job = std::exchange(job_, nullptr);
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_; // under mutex_
    bool ending_ = false;       // under mutex_
    std::thread thread_;
};

namespace {

// One game file placed from its stored file (placeStoredFile at the path found for it, then the
// torn copies beside it, then the stored file unless a later file needs it: freeing a large file
// takes a while) on the mend's placing thread, while this thread fetches the next stored file.
// The work touches only the file system, through objects it makes and ends itself; what it was
// given is copied here before it starts. Its end is taken on the starting thread by wait(); the
// destructor stops a placement still under way (the game folder as it was, see stored_file.h)
// and waits for its end.
class Placing {
public:
    Placing(PlacingThread& thread, const QString& storedPath, const FileEntry& listed,
            const QString& gameFolder, const QString& target, const QStringList& tornCopies,
            bool removeStored)
        : storedPath_(storedPath), listed_(listed), gameFolder_(gameFolder), target_(target),
          tornCopies_(tornCopies), removeStored_(removeStored) {
        if (!thread.run([this] { work(); }))
            work(); // no thread to be had: placed right here
    }
    ~Placing() {
        stop_.store(true, std::memory_order_relaxed);
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return done_; });
    }
    Placing(const Placing&) = delete;
    Placing& operator=(const Placing&) = delete;

    // Waits for the end, calling `whileWaiting` with the bytes written so far at once and then
    // at least every 10 ms; throws the placement's StoredFileError here. A `whileWaiting` that
    // throws ends the wait (the destructor then stops the placement).
    void wait(const std::function<void(quint64 written)>& whileWaiting) {
        constexpr std::chrono::milliseconds Step{10};
        for (;;) {
            whileWaiting(written_.load(std::memory_order_relaxed));
            std::unique_lock lock(mutex_);
            if (ended_.wait_for(lock, Step, [this] { return done_; }))
                break;
        }
        if (error_)
            std::rethrow_exception(error_);
    }

    // The torn copies removed, once wait() has returned.
    const QStringList& removedCopies() const { return removedCopies_; }

private:
    struct Stopped {};

    void work() {
        try {
            placeStoredFileAt(storedPath_, listed_, gameFolder_, target_, [this](quint64 written) {
                written_.store(written, std::memory_order_relaxed);
                if (stop_.load(std::memory_order_relaxed))
                    throw Stopped{};
            });
            removedCopies_ = removeTornCopies(target_, tornCopies_);
            if (removeStored_)
                platform::removeFile(storedPath_);
        } catch (const Stopped&) {
        } catch (...) {
            error_ = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        done_ = true;
        ended_.notify_one();
    }

    const QString storedPath_;
    const FileEntry listed_;
    const QString gameFolder_;
    const QString target_;
    const QStringList tornCopies_;
    const bool removeStored_;
    QStringList removedCopies_; // the worker's, read once done_
    std::atomic<quint64> written_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;        // under mutex_
    std::exception_ptr error_; // the worker's, read once done_
};

// Whether a later file of the plan needs the stored file of file `index`: it is kept until then.
bool neededLater(const RepairPlan& plan, size_t index) {
    for (size_t j = index + 1; j < plan.files.size(); ++j)
        if (plan.files[j].storedName == plan.files[index].storedName)
            return true;
    return false;
}

} // namespace

// The file whose placement runs while the next one is fetched.
struct RepairStage::InFlight {
    size_t index = 0;
    QString sentBy;              // the servers that sent its stored file's pieces, if mirrors did
    bool fromFolderOnly = false; // fetched again from the download folder alone
    bool kept = false;           // its stored file is one an earlier run fetched
    QString target;              // the game file's path
    std::unique_ptr<Placing> placing;
};

std::vector<VersionComparison> compareAllVersions(InstallationCheck& check,
                                                  const QStringList& list) {
    std::vector<VersionComparison> all;
    for (const ListedVersion& listed : listedVersions(list, check.launcher())) {
        if (!listed.crcFilePresent())
            continue;
        const QList<FileEntry> entries = readCrcFile(listed.crcFilePath, listed.record.crcFile);
        if (entries.isEmpty())
            continue;
        VersionComparison c = compareVersion(check, entries);
        c.version = listed.record.version;
        c.crcFile = listed.record.crcFile;
        all.push_back(std::move(c));
    }
    return all;
}

RepairResult RepairStage::run(InstallationCheck& check, const QStringList& list) {
    UpdateReport& report = context_.report;
    report.showStatus(text::Comparing);
    const std::vector<VersionComparison> all = compareAllVersions(check, list);

    report.showStatus(text::AskingStore);
    QHash<QString, qint64> sizes;
    QHash<QString, qint64> patchSizes;
    const QHash<QString, QStringList> ways = patchesToCurrent(list);
    std::optional<QString> unreachable;
    try {
        for (const QString& name : storeFilesToAsk(all)) {
            sizes.insert(name, storedSize_(DownloadFolder::storedFilePath(name)));
            context_.checkpoint();
        }
        // Every byte to the current version counts: the patch archives after a mended version
        // too. Only the ways of versions the store can mend are asked for.
        for (const RepairPlan& candidate : repairCandidates(all, sizes)) {
            for (const QString& patch : ways.value(candidate.version)) {
                if (!patchSizes.contains(patch)) {
                    patchSizes.insert(patch, storedSize_(patch));
                    context_.checkpoint();
                }
            }
        }
    } catch (const Error& e) {
        unreachable = e.message();
    }
    if (unreachable)
        return {RepairResult::Kind::Failed,
                {},
                {stage_text::ConnectionFailed, text::StoreUnreachableLog.arg(*unreachable), true}};

    const std::optional<RepairPlan> plan =
        planRepair(all, sizes, patchBytesToCurrent(ways, patchSizes));
    if (!plan)
        return {RepairResult::Kind::NotPossible, {}, {}};
    return mend(*plan);
}

RepairResult RepairStage::mend(const RepairPlan& plan) {
    const bool install = purpose_ == Purpose::Install;
    if (install) {
        context_.report.showStatus(text::installing(plan, game_.path()));
        context_.report.logBook(text::installStartLog(plan, game_.path()));
    } else {
        context_.report.logBook(text::startLog(plan));
    }
    installClock_.start();
    names_.emplace(game_.path());
    // Ends after every placement (flight, below, ends first).
    PlacingThread placingThread;
    placingThread_ = &placingThread;
    struct Forget {
        PlacingThread*& thread;
        ~Forget() { thread = nullptr; }
    } forget{placingThread_};
    installMeter_.reset();
    // The record no longer says what the game folder holds: without it, a run that ends before
    // the repair does checks the game files again next time instead of trusting it.
    platform::removeFile(game_.localVersion());
    keepWholeStoredFiles(plan);
    platform::makeRealFolder(context_.launcher.file(DownloadFolder::StoreFolder));
    // The stored files still to fetch, for the downloads to fetch ahead where they can; however
    // the mend ends, nothing more comes.
    struct FilesToCome {
        Fetch& fetch;
        ~FilesToCome() { fetch.expectFiles({}); }
    } filesToCome{context_.fetch};
    context_.fetch.expectFiles(storedFilesToCome(plan));

    // While file i is placed on its own thread, the stored file of file i + 1 arrives here.
    std::unique_ptr<InFlight> flight;
    const auto failed = [&](const StageFailure& failure) {
        flight.reset(); // stopped, or already ended
        removeFetchedStoredFiles(context_.launcher);
        return RepairResult{RepairResult::Kind::Failed, {}, failure};
    };
    const auto finishFlight = [&]() -> std::optional<StageFailure> {
        if (!flight)
            return std::nullopt;
        std::optional<StageFailure> failure = finishPlacing(plan, *flight);
        flight.reset();
        return failure;
    };
    for (size_t i = 0; i < plan.files.size(); ++i) {
        const RepairFile& file = plan.files[i];
        // Two game files of the same content share their stored file: the first is placed
        // before the second is looked at, so that it is fetched once, and again only when the
        // first placement threw it away.
        if (flight && plan.files[flight->index].storedName == file.storedName)
            if (const auto failure = finishFlight())
                return failed(*failure);
        QString sentBy;
        const bool kept = kept_.contains(file.storedName);
        const std::optional<StageFailure> fetchFailure = fetchStoredFile(plan, i, false, sentBy);
        // The file before this one ends first, as it would have without the overlap.
        if (const auto failure = finishFlight())
            return failed(*failure);
        if (fetchFailure)
            return failed(*fetchFailure);
        flight = std::make_unique<InFlight>();
        flight->index = i;
        flight->sentBy = sentBy;
        flight->kept = kept;
        startPlacing(plan, *flight);
        context_.checkpoint();
    }
    if (const auto failure = finishFlight())
        return failed(*failure);
    removeFetchedStoredFiles(context_.launcher);
    return {RepairResult::Kind::Mended, plan.version, {}};
}

// The stored files that an earlier run of this plan fetched whole (of the size the store gives
// now) stay, to be placed without being fetched again: the release list checks each where the
// shard signs, and placing checks its size and CRC-32 before anything is placed. Anything else
// there (a file cut short by a kill, a link, a file of no plan's) goes, as does a folder that is
// no real folder.
void RepairStage::keepWholeStoredFiles(const RepairPlan& plan) {
    kept_.clear();
    fetchedBytes_ = 0;
    const QString folder = context_.launcher.file(DownloadFolder::StoreFolder);
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir() || folderInfo.isSymLink()) {
        removeFetchedStoredFiles(context_.launcher);
        return;
    }
    QHash<QString, qint64> sizes;
    for (const RepairFile& file : plan.files)
        sizes.insert(file.storedName, file.storedSize);
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const auto size = sizes.constFind(entry.fileName());
        if (size != sizes.constEnd() && entry.isFile() && !entry.isSymLink() &&
            entry.size() == *size) {
            kept_.insert(entry.fileName());
            fetchedBytes_ += quint64(*size);
        } else {
            platform::removePath(entry.absoluteFilePath());
        }
    }
}

// The stored files the plan fetches, each once, in its order; not those kept from an earlier run.
std::vector<FileToCome> RepairStage::storedFilesToCome(const RepairPlan& plan) const {
    std::vector<FileToCome> files;
    QSet<QString> listed;
    for (const RepairFile& file : plan.files) {
        if (kept_.contains(file.storedName) || listed.contains(file.storedName))
            continue;
        listed.insert(file.storedName);
        files.push_back({DownloadFolder::storedFilePath(file.storedName), file.storedSize});
    }
    return files;
}

// The install's current speed: that of the stored files fetched over the last few seconds; not
// known during its first second.
double RepairStage::installRate(quint64 bytesToFetch) {
    installMeter_.sample(installClock_.elapsed(), qint64(fetchedBytes_), qint64(bytesToFetch));
    return installMeter_.rate();
}

// Fetches file `index`'s stored file unless it is there already; sentBy names the mirrors that
// sent its pieces, if any did.
std::optional<StageFailure> RepairStage::fetchStoredFile(const RepairPlan& plan, size_t index,
                                                         bool fromFolderOnly, QString& sentBy) {
    const RepairFile& file = plan.files[index];
    const QString& name = shownName(file);
    const QString stored = DownloadFolder::storedFilePath(file.storedName);
    const bool install = purpose_ == Purpose::Install;
    sentBy.clear();
    // A kept file that the release list does not give is fetched anew (and checked as any).
    if (kept_.remove(file.storedName)) {
        if (context_.fetch.mayKeep(stored))
            return std::nullopt;
        fetchedBytes_ -= quint64(file.storedSize);
    }
    if (platform::fileExists(context_.launcher.file(stored)))
        return std::nullopt;
    context_.report.showStatus(
        install ? text::installFetching(name, index + 1, plan.files.size(), fetchedBytes_,
                                        plan.bytesToFetch, installRate(plan.bytesToFetch))
                : text::fetching(name, index + 1, plan.files.size(), file.storedSize));
    const qint64 maxSize = qint64(maxStoredFileSize(quint64(file.listed.size)));
    const FetchResult fetched =
        fromFolderOnly
            ? context_.fetch.fileFromDownloadFolder(stored, maxSize,
                                                    text::storedFileFetch(name, stored, install))
            : context_.fetch.file(stored, maxSize, text::storedFileFetch(name, stored, install));
    if (!fetched.fetched())
        return fetched.failure;
    sentBy = context_.fetch.sentBy(fetched.localPath);
    fetchedBytes_ += quint64(file.storedSize);
    return std::nullopt;
}

// Waits for the placement of the flight's file. A stored file that a mirror sent and that does
// not check out comes once more from the download folder alone, and is placed then.
std::optional<StageFailure> RepairStage::finishPlacing(const RepairPlan& plan, InFlight& flight) {
    const size_t index = flight.index;
    const RepairFile& file = plan.files[index];
    const QString& name = shownName(file);
    const QString stored = DownloadFolder::storedFilePath(file.storedName);
    const QString local = context_.launcher.file(stored);
    const size_t n = index + 1;
    UpdateReport& report = context_.report;
    const bool install = purpose_ == Purpose::Install;

    for (;;) {
        report.showStatus(install ? text::installPlacing(name, n, plan.files.size())
                                  : text::placing(name, n, plan.files.size(), file.listed.size));
        try {
            flight.placing->wait([&](quint64 written) {
                report.showProgress({Progress::BarUnchanged, qint64(written), file.listed.size});
                context_.checkpoint();
            });
            break;
        } catch (const StoredFileError& e) {
            flight.placing.reset();
            platform::removeFile(local);
            // Bytes that do not inflate to the listed file are not resumed next time.
            removePartialDownload(context_.launcher.path(), stored);
            const bool disk = e.kind() == StoredFileError::Kind::CannotWrite;
            // A stored file kept from an earlier run that does not check out is fetched anew.
            if (!disk && flight.kept) {
                flight.kept = false;
                fetchedBytes_ -= quint64(file.storedSize);
                if (const auto failure = fetchStoredFile(plan, index, false, flight.sentBy))
                    return failure;
                startPlacing(plan, flight);
                continue;
            }
            if (!disk && !flight.fromFolderOnly && !flight.sentBy.isEmpty()) {
                report.logBook(
                    text::mirroredStoredFileBrokenLog(stored, e.message(), flight.sentBy, install));
                flight.fromFolderOnly = true;
                if (const auto failure = fetchStoredFile(plan, index, true, flight.sentBy))
                    return failure;
                startPlacing(plan, flight);
                continue;
            }
            return StageFailure{disk ? text::notWritten(name, install)
                                     : text::badStoredFile(name, install),
                                text::placeFailedLog(e.message(), install), true};
        }
    }
    names_->placed(flight.target);
    for (const QString& copy : flight.placing->removedCopies())
        names_->removed(copy);
    report.logBook(install ? text::installedLog(file, plan.version)
                           : text::mendedLog(file, plan.version));
    return std::nullopt;
}

// Starts the placement of the flight's file from its stored file, at the path the game folder's
// names give.
void RepairStage::startPlacing(const RepairPlan& plan, InFlight& flight) {
    const RepairFile& file = plan.files[flight.index];
    flight.target = names_->pathOf(file.listed.name);
    flight.placing = std::make_unique<Placing>(
        *placingThread_, context_.launcher.file(DownloadFolder::storedFilePath(file.storedName)),
        file.listed, game_.path(), flight.target, names_->tornCopiesOf(flight.target),
        !neededLater(plan, flight.index));
}

} // namespace ruz::patch
