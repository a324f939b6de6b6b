// The patch cycle: the two stages of the update chain that bring the game folder from the version
// it has to the one the shard needs, one patch at a time.
//
// Timer6Timer, the first stage, fetches CRC32liste.txt and every version CRC file it names, finds
// the installed version and either finishes at once or fetches that version's patch. Timer5Timer,
// the follow-up stage, runs after each patch-tool run that ended without a fatal error: it moves
// PatchRecord to the version the patch produced and finishes or fetches the next patch. Fetching
// a patch ends by arming Timer3 (the patcher run); the finish leaves the window in the ready state.
//
// Runs on the user-interface thread and reaches its front end only through the stage roles. The
// timers' own stopping is the window's business; the handlers here start after it.
//
// Errors: every failure the stages detect is reported on the window (yellow text, a log line that
// names the stage, the clean-up where it is due, the settings button) and ends the chain; a failed
// download is one of them. Anything else (a CRC file that cannot be read, a local version record
// that cannot be written) is thrown as ruz::Error for the window's guard.
#pragma once

#include "core/release_guard.h"
#include "core/shared_state.h"
#include "core/stage_roles.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace ruz::zip {
class TVRZip;
}

namespace ruz::patch {

// The first line of the list, comments and blank lines included, whose field 1 equals the
// version name exactly.
std::optional<QString> findVersionLine(const QStringList& list, const QString& version);

// The one line of RUZivoduvLokal.txt that the finish writes: recorded version, client program,
// 1024 client program, each followed by '|'.
QString localVersionLine(const QString& patchRecord, const QString& versionField2,
                         const QString& versionField3);

class PatchCycle {
public:
    // All of them must outlive the cycle. The archive component is used in the order the ZIP
    // reader expects: FileName, Active, ExtractAllEntries, Active off, CloseArchive. The release
    // guard, when given, must outlive the cycle too; every fetched file passes it before use.
    PatchCycle(SharedState& state, StatusLog& status, Downloads& downloads, Chain& chain,
               ReadyChoice& choice, zip::TVRZip& zip, ReleaseGuard* release = nullptr);

    void Timer6Timer();
    void Timer5Timer();

private:
    enum class Stage { First, FollowUp };
    struct Failure {
        QString message;
        QString logLine;
        bool cleanUp;
    };

    bool fetchCrcFiles(const QStringList& list);
    void fetchPatch(const QString& patchName, Stage stage);
    void removeStepFiles(const QString& patchName);
    void startOver(const QString& patchName);
    // The reason the archive was not unpacked; none when it was.
    std::optional<QString> unpack(const QString& archive, const QString& patchName);
    void handOverIfToolPresent();
    bool reachedVersionInstalled();
    void finish();
    void fail(const Failure& failure);
    bool refused(const QString& name);

    SharedState& state_;
    StatusLog& status_;
    Downloads& downloads_;
    Chain& chain_;
    ReadyChoice& choice_;
    zip::TVRZip& zip_;
    ReleaseGuard* release_;
    // Versions whose patch this run has fetched: reaching one again would patch in a circle.
    QSet<QString> patchedVersions_;
};

} // namespace ruz::patch
