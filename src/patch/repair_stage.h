// The repair of a game folder that matches no listed version: the patch cycle's way out where it
// would otherwise send the player back to the CD. The game folder is compared with every version
// of the CRC list, the shard's file store is asked which of the differing files it holds, and the
// version that needs the fewest bytes to the current version (its stored files and the patch
// archives after it; the current version itself where the store can mend it) is mended file by
// file (repair_plan.h). Each stored
// file comes through the update's one fetch (resumed, retried and checked against the release
// list like every download), is inflated and checked, and only then replaces the game file
// (stored_file.h). The cycle then goes on from that version as if it had matched.
//
// Where the shard has no store, or the store cannot mend any version, nothing is fetched, shown
// or logged: the cycle ends with its own message as it always has.
//
// Runs on the user-interface thread inside the patch cycle's first step; the checkpoint runs
// between files and while they are inflated. A file is inflated, checked and placed on a thread
// of its own while the next stored file arrives on this one; only the file system is shared.
// Errors: every fault it can word (a stored file missing, broken, too large, refused or not the
// listed bytes; a game folder that cannot take a file) comes back as a failure for the cycle to
// report; anything else is thrown.
#pragma once

#include "core/folders.h"
#include "core/progress_text.h"
#include "patch/game_folder_names.h"
#include "patch/repair_plan.h"
#include "patch/stage_context.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ruz::patch {

// The size the store reports for a stored file's path below the download base
// ("RUZivoduvSpeicher/<name>"); 0 or less when the store does not hold it. Asked without a log
// line, since a shard without a store answers every question with "not found". Throws ruz::Error
// when the server cannot be reached.
using StoredSizeQuery = std::function<qint64(const QString& path)>;

// The game folder compared with every version of the list whose CRC file lies in the check's
// launcher folder and lists files, in list order.
std::vector<VersionComparison> compareAllVersions(InstallationCheck& check,
                                                  const QStringList& list);

struct RepairResult {
    enum class Kind {
        Mended,      // the game folder now holds `version` as listed
        NotPossible, // no store, or no version it can mend; nothing was changed or said
        Failed,      // `failure` says why; every game file is whole (old or new)
    };
    Kind kind = Kind::NotPossible;
    QString version;
    StageFailure failure;
};

class PlacingThread;

class RepairStage {
public:
    // What the mend is for: the texts the player sees and the log book's stage name differ.
    enum class Purpose {
        Repair,  // a game folder that matches no version, or a damaged file
        Install, // the whole game into an empty folder (install_stage.h)
    };

    // The context must outlive the stage.
    RepairStage(const StageContext& context, GameFolder game, StoredSizeQuery storedSize,
                Purpose purpose = Purpose::Repair)
        : context_(context), game_(std::move(game)), storedSize_(std::move(storedSize)),
          purpose_(purpose) {}

    // Mends the game folder to a version of the list (CRC32liste.txt's lines; their CRC files
    // lie in the launcher folder). The check is the cycle's, so that files it has read are not
    // read again.
    RepairResult run(InstallationCheck& check, const QStringList& list);

    // Fetches the plan's files from the store and puts them into the game folder, with the
    // repair's messages, log lines and progress. The game folder's version record is removed
    // first: the caller writes it again once the folder holds the version.
    RepairResult mend(const RepairPlan& plan);

private:
    struct InFlight;
    void startPlacing(const RepairPlan& plan, InFlight& flight);
    std::optional<StageFailure> fetchStoredFile(const RepairPlan& plan, size_t index,
                                                bool fromFolderOnly, QString& sentBy);
    std::optional<StageFailure> finishPlacing(const RepairPlan& plan, InFlight& flight);
    double installRate(quint64 bytesToFetch);
    void keepWholeStoredFiles(const RepairPlan& plan);
    std::vector<FileToCome> storedFilesToCome(const RepairPlan& plan) const;

    const StageContext& context_;
    GameFolder game_;
    StoredSizeQuery storedSize_;
    Purpose purpose_;
    quint64 fetchedBytes_ = 0; // of the plan's stored files, while an install runs
    QElapsedTimer installClock_;
    ProgressMeter installMeter_; // the speed over the last seconds of the install's bytes
    QSet<QString> kept_; // stored files of an earlier run, taken once the release list allows
    std::optional<GameFolderNames> names_;   // the game folder's, while a mend runs
    PlacingThread* placingThread_ = nullptr; // the mend's, while it runs
};

} // namespace ruz::patch
