// The sizes of stored files, asked of a file store as the launcher would ask: in a download
// folder on disk, or with a size query (HEAD) below a download base URL.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace ruz::tool {

// For each stored file name ("<crc>-<size>.gz"), the size that the store reports, 0 when it does
// not hold the file. location is a download folder or an http:// or https:// base URL (a missing
// final slash is added). Throws ruz::Error when the server cannot be reached at all.
// The sizes of files below a download folder or base URL, by their path there; 0 for one that is
// not there.
QHash<QString, qint64> askDownloadFolder(const QString& location, const QStringList& paths);
QHash<QString, qint64> askStore(const QString& location, const QStringList& names);

} // namespace ruz::tool
