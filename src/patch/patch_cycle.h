// The patch cycle: the steps of an update that bring the game folder from the version it has to
// the one the shard needs, one patch at a time.
//
// The first step fetches CRC32liste.txt and every version CRC file it names, finds the installed
// version and either finishes at once or fetches that version's patch. The follow-up step runs
// after each patch-tool run that ended without a fatal error: it moves on to the version the
// patch produced and finishes or fetches the next patch. A fetched patch is unpacked beside the
// launcher and handed to the patch tool; the finish writes the game folder's version record.
//
// Runs on the user-interface thread. Errors: every failure the steps detect is reported (alarm
// text, a log line that names the stage, the clean-up where it is due) and ends the update; a
// failed fetch is one of them. Anything else (a CRC file that cannot be read, a local version
// record that cannot be written) is thrown as ruz::Error.
#pragma once

#include "core/folders.h"
#include "patch/repair_stage.h"
#include "patch/stage_context.h"
#include "patch/version_check.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ruz::patch {

// The first line of the list, comments and blank lines included, whose field 1 equals the
// version name exactly.
std::optional<QString> findVersionLine(const QStringList& list, const QString& version);

// The one line of RUZivoduvLokal.txt that the finish writes: the version of the record, the
// client program and the 1024 client program, each followed by '|'.
QString localVersionLine(const QString& record, const QString& clientProgram,
                         const QString& client1024Program);

// How a step of the cycle ended.
struct CycleStep {
    enum class Kind {
        Finished, // the game folder holds a playable version, recorded in it
        RunTool,  // the patch tool and its patch file lie beside the launcher: run it
        Failed,   // reported; the update ends
    };
    Kind kind = Kind::Failed;
    // The CRC list line of the version reached (Finished) or being patched from (RunTool).
    QString record;
    StageFailure failure;
};

class PatchCycle {
public:
    // The context must outlive the cycle.
    PatchCycle(const StageContext& context, GameFolder game, ServerVersion server);

    // Where the game folder matches no version: mends it (the repair stage), so that the first
    // step goes on from the version it now holds. Without it, or when it cannot mend, the first
    // step ends as it always has.
    using Repair = std::function<RepairResult(InstallationCheck& check, const QStringList& list)>;
    void setRepair(Repair repair) { repair_ = std::move(repair); }

    CycleStep firstStep();
    // After the patch tool has applied the patch of `patchedRecord`.
    CycleStep nextStep(const QString& patchedRecord);

private:
    // How the stage names the archive in its messages: the first step with its ".zip", the
    // follow-up step without.
    enum class ArchiveNaming { WithEnding, WithoutEnding };

    std::optional<StageFailure> fetchCrcFiles(const QStringList& list);
    CycleStep fetchPatch(const QString& record, const QString& patchName, ArchiveNaming naming);
    void removeStepFiles(const QString& patchName);
    void startOver(const QString& patchName);
    void forgetArchive(const QString& patchName);
    // The reason the archive was not unpacked; none when it was.
    std::optional<QString> unpack(const QString& archive, const QString& patchName);
    CycleStep handOverIfToolPresent(const QString& record);
    // Nothing when the game folder holds what the version of `record` lists; else the failure.
    std::optional<StageFailure> reachedVersionMissing(const QString& record);
    CycleStep finish(const QString& record);
    void recordCheckedFiles(const QString& record, const QList<FileEntry>& entries);
    CycleStep fail(const StageFailure& failure);

    const StageContext& context_;
    GameFolder game_;
    ServerVersion server_;
    // Versions whose patch this run has fetched: reaching one again would patch in a circle.
    QSet<QString> patchedVersions_;
    Repair repair_;
};

} // namespace ruz::patch
