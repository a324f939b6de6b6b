// A download folder read as the launcher reads it, with every fault found reported: the record
// files (record_check.h), the files the lists name, the patch archives, the chains of the CRC list
// and, on a signed folder, the release list. `ruz-tool check` prints the reports, `ruz-tool sign`
// and `ruz-tool release` refuse a folder that has any.
#pragma once

#include "core/folders.h"
#include "publish/store.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace ruz::publish {

// The files of a download folder that the launcher fetches by these names.
inline const QString& DownloadVersionFile = LauncherFolder::ServerVersionFile;
inline const QString& DownloadCrcList = LauncherFolder::CrcListFile;
inline const QString& DownloadPatchTool = LauncherFolder::PatchToolFile;

struct FolderCheck {
    // Also check RUZivoduvFreigabe.lst and .sig against the folder (not when the list is about to
    // be signed anew).
    bool releaseList = true;
    // Also require the current version record's two client programs in the playable version's
    // CRC file, and inflate every stored file that the versions need (store.h). The staff
    // commands turn both on; the record check alone leaves them off.
    bool clientPrograms = false;
    bool storedFiles = false;
    QDateTime now = QDateTime::currentDateTimeUtc();
};

// What a folder without faults holds, for the one line `ruz-tool check` prints then.
struct FolderSummary {
    int versions = 0;
    QString playable;
    int files = 0;
    int storedFiles = -1; // -1: no file store
    bool isSigned = false;
    quint64 sequence = 0;
    QDateTime expires;
    QString keyChecked; // the public key file the signature was checked with; empty: none
    int mirrors = 0;
    // What an install of the current version takes from the store (with a store only).
    std::optional<InstallSize> install;
};
FolderSummary summarizeDownloadFolder(const QString& folder);
QString summaryText(const FolderSummary& summary);

// The reports ("file:line: what is wrong"), in the order of the files the launcher reads: the
// version file, the CRC list, the CRC files and archives in list order, files in no list, the
// release list. Empty when nothing is wrong. Throws ruz::Error only when the folder cannot be
// read at all.
QStringList checkDownloadFolder(const QString& folder, const FolderCheck& options = {});

// What is wrong with a patch archive for the patch name: no ZIP archive, no DIDidorid.exe or no
// "<patch name>.pat" at its top level, or a patch tool that can neither run here nor is a
// Windows program. Reports name the file as `shownName`.
QStringList checkPatchArchive(const QString& path, const QString& patchName,
                              const QString& shownName);

} // namespace ruz::publish
