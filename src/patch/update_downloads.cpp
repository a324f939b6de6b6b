#include "patch/update_downloads.h"

#include "build_settings.h"
#include "core/mirror_list.h"
#include "core/signing.h"
#include "patch/mirror_choice.h"
#include "patch/stage_context.h"
#include "patch/update_client.h"
#include "platform/error.h"

namespace ruz::patch {

UpdateDownloads::UpdateDownloads(const LauncherFolder& launcher, const QString& downloadBase,
                                 UpdateReport& report, const Checkpoint& checkpoint)
    : downloadBase_(downloadBase) {
    downloadFolder_ =
        std::make_unique<DownloadService>(http_, downloadBase, launcher, report, checkpoint);
    // A signed shard: the mirrors check large files against the release guard's list.
    const std::optional<QString> publicKey =
        launcherPublicKey(launcher.path(), QString::fromUtf8(settings::ReleasePublicKey));
    // Without one, no release list asks for a download's digest.
    downloadFolder_->setStreamedDigests(publicKey.has_value());
    MirrorDownloads::ListedDigest listed;
    if (publicKey)
        listed = [this](const QString& name) { return releaseGuard_->listed(name); };
    mirrors_ = std::make_unique<MirrorDownloads>(
        *downloadFolder_, downloadBase, launcher, report, checkpoint,
        [this] { return clientLike(http_, caFile_); }, std::move(listed));
    releaseGuard_ =
        std::make_unique<ReleaseGuard>(launcher, *mirrors_, report, checkpoint, publicKey);
    fetch_ = std::make_unique<Fetch>(*mirrors_, releaseGuard_.get(), launcher);
}

void UpdateDownloads::startRun(const LauncherFolder& launcher, UpdateReport& report) {
    caFile_ = setUpUpdateClient(http_, launcher, report);
    releaseGuard_->forget();
}

void UpdateDownloads::chooseMirrors(const StageContext& context, bool askDownloadFolder) {
    // The download folder's own list is asked of the download folder alone: a mirror's copy
    // of it is no answer to whether the folder lists mirrors now.
    mirrors_->setMirrors(patch::chooseMirrors(context, downloadBase_, [this, askDownloadFolder] {
        return askDownloadFolder &&
               downloadFolder_->sizeQuery(MirrorListFile, SizeQuestion::Quiet).known();
    }));
}

qint64 UpdateDownloads::storedSize(const QString& path) {
    const RemoteSize size = fetch_->size(path);
    if (size.serverDown)
        throw Error(size.failure);
    return size.known() ? size.bytes : 0;
}

void UpdateDownloads::setRetryPauses(std::vector<std::chrono::milliseconds> pauses) {
    mirrors_->setRetryPauses(std::move(pauses));
}

void UpdateDownloads::setShardUpdateWait(const ShardUpdateWait& wait) {
    releaseGuard_->setShardUpdateWait(wait);
}

} // namespace ruz::patch
