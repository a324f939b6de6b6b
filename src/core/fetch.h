// The one fetch of an update: bring a file of the shard's download folder beside the launcher,
// checked. It asks the server for the file's size, downloads it (resuming a large one) and has the
// release guard check it, and tells in one typed result how that went. Each stage gives the texts
// it shows and logs for each way a fetch can fail, as a small table.
//
// Where the bytes come from is the Downloads given (the download folder, and its mirrors when the
// shard has them). Runs on the user-interface thread. Throws only what the download service
// and the release guard throw (the log book's failure, a release record that cannot be written,
// and whatever the update's pump throws when it is called off).
#pragma once

#include "core/download/downloads.h"
#include "core/folders.h"
#include "core/release_guard.h"

#include <QString>

#include <optional>

namespace ruz {

// What a stage shows and logs when it ends on a failure, and whether the launcher folder is
// cleaned up before it ends.
struct StageFailure {
    QString message;
    QString logLine;
    bool cleanUp = false;
};

// A stage's texts for the ways a fetch fails.
struct FetchTexts {
    // The server answered the size query with an error status (no such file).
    StageFailure missing;
    // No server answered the size query, or it reported no or a zero length.
    StageFailure noAnswer;
    // The download broke off, or the file was larger than allowed; also the release list (or its
    // signature) that no server answered for.
    StageFailure broken;
    // The file is not beside the launcher after its download. A stage without this text does not
    // look.
    std::optional<StageFailure> notSaved;
    // The stage's name in the log line of a release refusal, and whether that refusal cleans up.
    QString stage;
    bool cleanUpOnRefusal = true;
};

struct FetchResult {
    enum class Kind {
        Fetched,
        Missing,  // not on the server (an error status)
        TooLarge, // larger than allowed
        Refused,  // the release list refuses it
        Failed,   // see reason
    };
    enum class Reason { None, NoAnswer, Broken, NotSaved };

    Kind kind = Kind::Fetched;
    Reason reason = Reason::None;
    QString localPath;
    // What the stage shows and logs, from its texts (or the release guard's); empty when fetched.
    StageFailure failure;

    bool fetched() const { return kind == Kind::Fetched; }
};

class Fetch {
public:
    // Downloads and the guard (when given; without it nothing is refused) must outlive the fetch.
    Fetch(Downloads& downloads, ReleaseGuard* release, LauncherFolder launcher)
        : downloads_(downloads), release_(release), launcher_(std::move(launcher)) {}

    // Brings `name` into the launcher folder under the same name, or under `localName` when given
    // (for a file whose name the launcher keeps for its own copy).
    FetchResult file(const QString& name, qint64 maxSize, const FetchTexts& texts,
                     const QString& localName = {});

    // The length of `name` as the servers report it, asked once of each and without a log line
    // (a shard's file store or mirror list that is not there is no failure); the caller words a
    // failure.
    RemoteSize size(const QString& name) { return downloads_.sizeQuery(name, SizeQuestion::Quiet); }

    // Which servers sent the file last fetched into localPath, piece by piece, for the log book;
    // empty when the download folder sent all of it.
    QString sentBy(const QString& localPath) const { return downloads_.sentBy(localPath); }

    // As file, asking the download folder alone (no mirror): for a file that a mirror sent and
    // that failed its own check.
    FetchResult fileFromDownloadFolder(const QString& name, qint64 maxSize, const FetchTexts& texts,
                                       const QString& localName = {});

    // The files that the next fetches will ask for, in their order; none when no more will come
    // (see Downloads::expectFiles).
    void expectFiles(const std::vector<FileToCome>& files) { downloads_.expectFiles(files); }

    // Whether a file that an earlier run fetched whole into the launcher folder may be taken
    // instead of being fetched again: where the shard signs, only when the release list gives
    // its size and SHA-256; one that may not be taken is removed. Nothing is asked of the servers
    // but, where the shard signs, its release list; nothing is logged or shown.
    bool mayKeep(const QString& name);

private:
    Downloads& downloads_;
    ReleaseGuard* release_;
    LauncherFolder launcher_;
};

} // namespace ruz
