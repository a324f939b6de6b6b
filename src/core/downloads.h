// What a stage needs of the download service: the size query and the download of one file of the
// shard's download folder. The update's download service answers it; tests answer it with a fake.
#pragma once

#include <QString>
#include <QtGlobal>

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

class Downloads {
public:
    virtual ~Downloads() = default;
    // The file's length as the server reports it; 0 when no server answered or it reported no
    // or a zero length; -1 when it answered with an error status.
    virtual qint32 sizeQuery(const QString& name) = 0;
    virtual DownloadEnd download(const QString& name, const QString& localPath,
                                 qint64 maxSize = NoSizeLimit) = 0;
};

} // namespace ruz
