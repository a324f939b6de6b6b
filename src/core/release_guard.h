// The release check the stages share: before a stage uses a file it has fetched (the version
// file, the CRC list, a version CRC file, a patch archive) it asks the guard, which fetches the
// shard's release list and its signature once per run, checks them against the launcher's key
// and then checks the file's size and SHA-256 against its entry.
//
// A file fetched through the download service was hashed as it arrived; the guard takes that
// digest when the service has one for the file and reads the file itself otherwise.
//
// Without a key the guard is inactive and refuses nothing, fetches nothing, writes nothing.
// Runs on the user-interface thread and fetches through the stages' downloads (the download
// folder and its mirrors), so the proxy, the report and the checkpoint work as for every other
// file; its waits for an upload in progress go to the update's report and checkpoint.
#pragma once

#include "core/download/downloads.h"
#include "core/folders.h"
#include "core/release_check.h"
#include "core/shard_update_wait.h"
#include "core/update_report.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace ruz {

// What the stage shows and logs when it refuses a file.
struct ReleaseRefusal {
    QString message;
    QString logLine;
    // No server answered the question for the list or its signature: no refusal for security's
    // sake but a connection failure, which the stage words as its own (texts empty).
    bool unreachable = false;
};

class ReleaseGuard {
public:
    using Clock = std::function<QDateTime()>;

    // `publicKeyLine` as launcherPublicKey() gives it. The list and its signature are fetched
    // into the launcher folder and removed at once. Downloads and the report must outlive the
    // guard.
    ReleaseGuard(LauncherFolder launcher, Downloads& downloads, UpdateReport& report,
                 Checkpoint checkpoint, std::optional<QString> publicKeyLine, Clock clock = {});

    bool active() const { return publicKeyLine_.has_value(); }

    // A refusal that an upload in progress explains is checked again against a list fetched
    // anew (shard_update_wait.h); each wait goes to the log book.
    void setShardUpdateWait(ShardUpdateWait wait) { updateWait_ = wait; }

    // Starts a new run: the next check fetches the release list again.
    void forget() {
        verdict_.reset();
        unreachable_ = false;
    }

    // The size and SHA-256 the accepted release list gives `name`; nothing when the guard is
    // inactive, the list is refused or does not list the file. Fetches the list on first use.
    std::optional<FileDigest> listed(const QString& name);

    // Nothing when the file just fetched into localPath may be used. Otherwise the refusal's
    // texts, the log line ending in "(<stage>)"; the stage reports it and stops. Throws
    // ruz::Error only when the newest accepted number cannot be written or the file cannot be
    // read.
    std::optional<ReleaseRefusal> refuse(const QString& name, const QString& localPath,
                                         const QString& stage);

private:
    const ReleaseVerdict& verdict();
    std::optional<QByteArray> fetch(const QString& name);

    LauncherFolder launcher_;
    Downloads& downloads_;
    std::optional<QString> publicKeyLine_;
    Clock clock_;
    std::optional<ReleaseVerdict> verdict_;
    // The list of the verdict could not be had for lack of an answer (no connection, a 5xx
    // status), not because the server lacks it.
    bool unreachable_ = false;
    // The mirror that sent the verdict's list; empty for the download folder.
    QString listMirror_;
    ShardUpdateWait updateWait_;
    UpdateReport& report_;
    Checkpoint checkpoint_;
};

// The refusal's texts (German, in the stages' style), for the stage named in the log line. An
// older list's message names the newest accepted number when it is given; `fault` says what is
// wrong with a malformed list. An older or expired list that a mirror sent is told as that
// mirror's (`mirror` its base URL), not as the download server's.
ReleaseRefusal refusalTexts(Refusal refusal, const QString& fileName, const ReleaseList& list,
                            const QString& stage, quint64 newestAccepted = 0,
                            const QString& fault = QString(), const QString& mirror = QString());

} // namespace ruz

namespace ruz {

// What a stage asks before it uses a fetched file; a stage without a guard (as in ruz-tool's
// offline commands) refuses nothing.
inline std::optional<ReleaseRefusal> refuseUnreleased(ReleaseGuard* guard, const QString& name,
                                                      const QString& localPath,
                                                      const QString& stage) {
    return guard ? guard->refuse(name, localPath, stage) : std::nullopt;
}

} // namespace ruz
