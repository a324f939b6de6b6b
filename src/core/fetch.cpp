/*
 * Runs a fetch in a fixed order: size query, download, an optional check that the file was saved,
 * then the release check; the first step that fails sets the result's kind, reason and texts.
 * mayKeep judges a file left by an earlier run by the release list alone, and
 * fileFromDownloadFolder runs the same fetch with the service held to its download folder for that
 * one call.
 */
#include "core/fetch.h"

#include "platform/error.h"
#include "platform/paths.h"

namespace ruz {

FetchResult Fetch::file(const QString& name, qint64 maxSize, const FetchTexts& texts,
                        const QString& localName) {
    FetchResult result;
    result.localPath = launcher_.file(localName.isEmpty() ? name : localName);
    // The lambda writes into result by reference, so every failure still carries localPath.
    auto fail = [&](FetchResult::Kind kind, FetchResult::Reason reason,
                    const StageFailure& failure) {
        result.kind = kind;
        result.reason = reason;
        result.failure = failure;
        return result;
    };

    const RemoteSize size = downloads_.sizeQuery(name);
    if (size.kind == RemoteSize::Kind::Missing)
        return fail(FetchResult::Kind::Missing, FetchResult::Reason::None, texts.missing);
    if (!size.known())
        return fail(FetchResult::Kind::Failed, FetchResult::Reason::NoAnswer, texts.noAnswer);
    switch (downloads_.download(name, result.localPath, maxSize)) {
    case DownloadEnd::Complete:
        break;
    case DownloadEnd::TooLarge:
        // A file over maxSize shows the stage's broken text but keeps its own kind, so a caller
        // can tell it apart from a broken download.
        return fail(FetchResult::Kind::TooLarge, FetchResult::Reason::None, texts.broken);
    case DownloadEnd::Broken:
        return fail(FetchResult::Kind::Failed, FetchResult::Reason::Broken, texts.broken);
    }
    if (texts.notSaved && !platform::fileExists(result.localPath))
        return fail(FetchResult::Kind::Failed, FetchResult::Reason::NotSaved, *texts.notSaved);
    if (const auto refusal = refuseUnreleased(release_, name, result.localPath, texts.stage)) {
        // Its name need not fall under the clean-up's patterns (a patch archive has no ending
        // yet): a refused file goes at once, not with the next run.
        platform::removeFile(result.localPath);
        // A release list that could not be reached counts as a broken download, not as a refusal.
        if (refusal->unreachable)
            return fail(FetchResult::Kind::Failed, FetchResult::Reason::Broken, texts.broken);
        return fail(FetchResult::Kind::Refused, FetchResult::Reason::None,
                    {refusal->message, refusal->logLine, texts.cleanUpOnRefusal});
    }
    return result;
}

bool Fetch::mayKeep(const QString& name) {
    const QString localPath = launcher_.file(name);
    // Without a guard, or with one that is not active, every leftover file is kept.
    if (!release_ || !release_->active())
        return true;
    const std::optional<FileDigest> listed = release_->listed(name);
    try {
        // An unlisted name takes no digest and fails the comparison, so the file is removed; a
        // kept size of 99 against a listed 100 removes it too.
        const FileDigest kept = listed ? digestFile(localPath) : FileDigest{};
        if (listed && kept.size == listed->size && kept.sha256 == listed->sha256)
            return true;
    } catch (const Error&) { // unreadable: fetched anew
    }
    platform::removeFile(localPath);
    return false;
}

FetchResult Fetch::fileFromDownloadFolder(const QString& name, qint64 maxSize,
                                          const FetchTexts& texts, const QString& localName) {
    // The destructor turns folder-only mode off again, so a throw out of file still leaves the
    // service free to ask mirrors.
    struct FolderOnly {
        Downloads& downloads;
        explicit FolderOnly(Downloads& d) : downloads(d) { downloads.setDownloadFolderOnly(true); }
        ~FolderOnly() { downloads.setDownloadFolderOnly(false); }
        FolderOnly(const FolderOnly&) = delete;
        FolderOnly& operator=(const FolderOnly&) = delete;
    } folderOnly(downloads_);
    return file(name, maxSize, texts, localName);
}

} // namespace ruz
