// What a stage needs of the download service: the size query and the download of one file of the
// shard's download folder. The update's download service and its mirrors answer it; tests answer
// it with a fake.
#pragma once

#include <QString>
#include <QtGlobal>

#include "core/signing.h"

#include <optional>
#include <vector>

namespace ruz {

// Size caps for a download: the small text files of the update (the version file, the CRC list,
// the version CRC files, the release list) are never larger than this; the patch archives have
// none.
inline constexpr qint64 NoSizeLimit = -1;
inline constexpr qint64 SmallFileLimit = 4 * 1024 * 1024;

// How a download ended.
enum class DownloadEnd {
    Complete,
    TooLarge, // larger than the caller's cap, or than a size can describe
    Broken,   // anything else; the service has logged why
};

// What the servers said when asked for a file's length.
struct RemoteSize {
    enum class Kind {
        Known,    // `bytes` long
        Unknown,  // an answer without a length, or with a zero one
        Missing,  // an error status: the server does not hold the file (see serverDown)
        NoAnswer, // no connection, or the question failed otherwise (the log book says why)
    };
    Kind kind = Kind::NoAnswer;
    qint64 bytes = 0;
    // No connection, or a 5xx status after the retries: the server is down, whatever the file.
    bool serverDown = false;
    // Why the question failed, for a log line (the server's status or the connection's error).
    QString failure;

    bool known() const { return kind == Kind::Known; }
};

// Whether a size query writes to the log book and asks again after a broken attempt. A quiet one
// is asked once and logs nothing, where "not there" is a common answer (the shard's file store,
// its mirror list); its caller words a failure.
enum class SizeQuestion { Logged, Quiet };

// A file the next downloads will ask for, with the size the store gives it.
struct FileToCome {
    QString name;
    qint64 size = 0;
};

class Downloads {
public:
    virtual ~Downloads() = default;
    virtual RemoteSize sizeQuery(const QString& name,
                                 SizeQuestion question = SizeQuestion::Logged) = 0;
    virtual DownloadEnd download(const QString& name, const QString& localPath,
                                 qint64 maxSize = NoSizeLimit) = 0;
    // The SHA-256 and size of the file that download last fetched completely from `name` into
    // `localPath`, hashed as it arrived; nothing when there is none for that file.
    virtual std::optional<FileDigest> finishedDigest(const QString& /*name*/,
                                                     const QString& /*localPath*/) const {
        return std::nullopt;
    }
    // Which servers sent the file that download last fetched into `localPath`, piece by piece,
    // for the log book; empty when the download folder sent all of it.
    virtual QString sentBy(const QString& /*localPath*/) const { return {}; }
    // The base URL of the mirror that sent the whole file that download last fetched into
    // `localPath`; empty when the download folder sent it, or pieces of it.
    virtual QString mirrorThatSent(const QString& /*localPath*/) const { return {}; }
    // While set, every size query and download goes to the download folder alone: a file that
    // failed its own check comes again from there.
    virtual void setDownloadFolderOnly(bool /*only*/) {}
    // The files the next downloads will ask for, in their order (none: no more): where several
    // servers hold them, small ones may be fetched ahead, several at once. Each is still fetched
    // through download, which then takes the bytes already here.
    virtual void expectFiles(const std::vector<FileToCome>& /*files*/) {}
};

} // namespace ruz
