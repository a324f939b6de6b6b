// The shard's download folder (and the download base URL): which files lie there and under which
// names. The launcher fetches each of them into its own folder under the same name; a patch
// archive lies there under its patch name and is kept beside the launcher as "<name>.zip", and it
// brings the patch file "<name>.pat" and the patch tool. The file store keeps every listed game
// file once, as "RUZivoduvSpeicher/<CRC-32>-<size>.gz" (both unsigned decimal numbers without
// leading zeros, the two numbers a version CRC file gives for the file).
#pragma once

#include "core/folders.h"

#include <QString>
#include <QtGlobal>

namespace ruz {

class DownloadFolder {
public:
    static inline const QString& VersionFile = LauncherFolder::ServerVersionFile;
    static inline const QString& CrcListFile = LauncherFolder::CrcListFile;
    static inline const QString& ReleaseListFile = LauncherFolder::ReleaseListFile;
    static inline const QString& ReleaseSignatureFile = LauncherFolder::ReleaseSignatureFile;
    static inline const QString& MirrorListFile = LauncherFolder::MirrorListFile;
    static inline const QString& StoreFolder = LauncherFolder::FileStoreFolderName;

    // The patch archive of a patch name as it lies beside the launcher, and the patch file it
    // brings.
    static QString archiveFile(const QString& patchName) {
        return patchName + QStringLiteral(".zip");
    }
    static QString patchFile(const QString& patchName) {
        return patchName + QStringLiteral(".pat");
    }
    // A patch name that already ends in the archive's ending: the launcher would look for
    // "<name>.zip.zip" beside it.
    static bool namesArchiveEnding(const QString& patchName) {
        return patchName.contains(QStringLiteral(".zip"));
    }

    // "<crc>-<size>.gz", the stored file's name in the store folder, and its path relative to
    // the download folder: "RUZivoduvSpeicher/<crc>-<size>.gz".
    static QString storedFileName(quint32 crc, quint64 size) {
        return QStringLiteral("%1-%2.gz").arg(crc).arg(size);
    }
    static QString storedFilePath(const QString& storedName) {
        return StoreFolder + u'/' + storedName;
    }
};

} // namespace ruz
