// The install of the shard's game into an empty or missing folder, from the shard's file store.
//
// A player without the game's CD names a folder that holds nothing (or does not exist yet). Where
// the store holds every file of the current version (the first playable record of the CRC list),
// the launcher offers to install it there: offer() fetches the CRC list and the current version's
// CRC file, asks the store for the size of each stored file and looks at the free disk space. The
// install itself is the repair's mend of a plan that holds every file the folder lacks
// (repair_stage.h), with the install's texts: each stored file comes through the update's one
// fetch (pieces, mirrors, the release list's checks), is inflated, checked and placed atomically.
// The patch cycle then verifies the folder and writes its version record and the record of what
// was checked, as after any repair.
//
// A record beside the launcher (LauncherFolder::InstallRecordFile) names the folder while an
// install is under way: a run that ends early (a kill, a closed window, a lost connection, a full
// disk) leaves it, and the next start goes on with the files the folder still lacks. Files placed
// and checked are not fetched again; the pieces of a large file kept by the download layer are
// resumed.
#pragma once

#include "core/folders.h"
#include "patch/repair_stage.h"
#include "patch/stage_context.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ruz::patch {

// Whether a folder holds nothing at all, or does not exist: the only folders installed into.
bool isEmptyOrMissingFolder(const QString& path);

// The record of an install under way: whether it names this game folder; writing and removing it.
bool installUnderWay(const LauncherFolder& launcher, const GameFolder& game);
void recordInstallUnderWay(const LauncherFolder& launcher, const GameFolder& game);
void removeInstallRecord(const LauncherFolder& launcher);

// The free bytes on the disk that holds the folder (or, while it does not exist, the nearest
// folder above it that does); -1 when not known.
qint64 freeDiskBytes(const QString& folder);

// What an install of the current version into a folder costs.
struct InstallOffer {
    QString folder;          // the game folder, with its separator
    QString version;         // field 1 of the current version's record
    RepairPlan plan;         // the files the folder lacks, in the CRC file's order
    quint64 gameBytes = 0;   // the whole game as the version lists it
    quint64 neededBytes = 0; // disk space the install still needs
    qint64 freeBytes = -1;   // free on the game folder's disk; -1: not known

    quint64 fetchBytes() const { return plan.bytesToFetch; }
    // How much disk space is missing; 0 when enough is free (or the free space is not known).
    quint64 missingBytes() const {
        return freeBytes < 0 || quint64(freeBytes) >= neededBytes
                   ? 0
                   : neededBytes - quint64(freeBytes);
    }
};

// The record of the current version: the first playable one of the CRC list; nothing when none
// is.
std::optional<QString> currentVersionLine(const QStringList& list);

// The plan for the current version's entries against the differences found: every differing file
// must be in the store (storedSizes, by stored name). Pure.
std::optional<InstallOffer> planInstall(const QString& version, const QList<FileEntry>& entries,
                                        const std::vector<FileDifference>& differences,
                                        const QHash<QString, qint64>& storedSizes);

// An install that cannot start for want of disk space: the player's message (how much is
// missing) and the log line.
StageFailure installSpaceFailure(const InstallOffer& offer, const GameFolder& game);
// The player's question before an install: where, how much is fetched, how much space the game
// needs.
QString installQuestion(const InstallOffer& offer);
// The log line of an install that has reached the ready state.
QString installedLog(const QString& folder, const QString& version);

class InstallStage {
public:
    // The context must outlive the stage.
    InstallStage(const StageContext& context, GameFolder game, StoredSizeQuery storedSize)
        : context_(context), game_(std::move(game)), storedSize_(std::move(storedSize)) {}

    // Whether the store can install the current version into the game folder, and at what cost.
    // Fetches the CRC list and the current version's CRC file; nothing is shown or logged, and
    // nothing is offered when a fetch fails, the list has no current version or the store lacks
    // a file of it.
    std::optional<InstallOffer> offer();

    // Within the patch cycle's first step: installs the current version of the list (its CRC
    // files lie beside the launcher) into the game folder. The check is the cycle's.
    RepairResult run(InstallationCheck& check, const QStringList& list);

private:
    std::optional<InstallOffer> planFor(InstallationCheck& check, const QStringList& list);

    const StageContext& context_;
    GameFolder game_;
    StoredSizeQuery storedSize_;
};

} // namespace ruz::patch
