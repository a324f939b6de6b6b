// The download stack of an update, wired once per engine: the update's HTTP client, the download
// folder's service, the mirrors beside it, the release guard over both and the one fetch the
// stages use. Each part reports and stops through the update's report and checkpoint.
//
// Runs on the user-interface thread. Errors as the parts' (core/fetch.h).
#pragma once

#include "core/download/download_service.h"
#include "core/download/mirror_downloads.h"
#include "core/fetch.h"
#include "core/folders.h"
#include "core/release_guard.h"
#include "core/update_report.h"
#include "platform/http_client.h"

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace ruz::patch {

struct StageContext;

class UpdateDownloads {
public:
    // The report must outlive the stack; `downloadBase` ends with its '/'.
    UpdateDownloads(const LauncherFolder& launcher, const QString& downloadBase,
                    UpdateReport& report, const Checkpoint& checkpoint);

    // Sets the update's client up for a run (update_client.h) and starts the release guard anew.
    void startRun(const LauncherFolder& launcher, UpdateReport& report);

    // The mirrors of the files to come (mirror_choice.h). With askDownloadFolder the download
    // folder is asked quietly for its own list: a shard without one answers "not found", and the
    // log book gets no line for that. When it does not answer, the lists beside the launcher or
    // built in stay in use.
    void chooseMirrors(const StageContext& context, bool askDownloadFolder);

    // The size the file store reports for a stored file's path, asked quietly through the one
    // fetch (and so of the mirrors too); 0 when the store does not hold it. Throws ruz::Error
    // when the servers are down (no connection, a 5xx status): that is no "not in the store".
    qint64 storedSize(const QString& path);

    void setRetryPauses(std::vector<std::chrono::milliseconds> pauses);
    void setShardUpdateWait(const ShardUpdateWait& wait);

    platform::HttpClient& http() { return http_; }
    Fetch& fetch() { return *fetch_; }

private:
    QString downloadBase_;
    platform::HttpClient http_;
    // The extra CA the update's client trusts, for the clients of further servers.
    QString caFile_;
    std::unique_ptr<DownloadService> downloadFolder_;
    std::unique_ptr<MirrorDownloads> mirrors_;
    std::unique_ptr<ReleaseGuard> releaseGuard_;
    std::unique_ptr<Fetch> fetch_;
};

} // namespace ruz::patch
