/*
 * Reports how large each file is in a download store: by HEAD requests below an http or https base
 * URL, or from the file system for a folder. askStore turns stored file names into their paths,
 * asks askDownloadFolder once for all of them, and keys the result by name again.
 */
#include "store_sizes.h"

#include "patch/file_store.h"
#include "platform/http_client.h"
#include "platform/paths.h"

#include <QFileInfo>

namespace ruz::tool {

QHash<QString, qint64> askDownloadFolder(const QString& location, const QStringList& paths) {
    QHash<QString, qint64> sizes;
    // Only these two prefixes count as a URL; anything else, relative paths included, is read as a
    // folder.
    if (location.startsWith(u"http://") || location.startsWith(u"https://")) {
        const QString base = location.endsWith(u'/') ? location : location + u'/';
        platform::HttpClient http;
        for (const QString& path : paths) {
            try {
                const platform::HttpResponse r = http.head(base + path);
                // A success without a positive length counts as absent: 200 with contentLength 0
                // gives 0. Exceptions other than HttpStatusError leave the function.
                const bool held = r.status >= 200 && r.status < 300 && r.contentLength > 0;
                sizes.insert(path, held ? r.contentLength : 0);
            } catch (const platform::HttpStatusError&) {
                sizes.insert(path, 0); // 404 and its kin: not there
            }
        }
        return sizes;
    }
    // A relative location resolves against the current directory; the trailing separator lets each
    // path be appended directly.
    const QString folder = platform::withTrailingSeparator(QFileInfo(location).absoluteFilePath());
    for (const QString& path : paths) {
        const QFileInfo info(folder + path);
        // Folders and missing entries both give 0.
        sizes.insert(path, info.isFile() ? info.size() : 0);
    }
    return sizes;
}

QHash<QString, qint64> askStore(const QString& location, const QStringList& names) {
    QStringList paths;
    for (const QString& name : names)
        paths.append(DownloadFolder::storedFilePath(name));
    const QHash<QString, qint64> byPath = askDownloadFolder(location, paths);
    QHash<QString, qint64> sizes;
    for (const QString& name : names)
        sizes.insert(name, byPath.value(DownloadFolder::storedFilePath(name)));
    return sizes;
}

} // namespace ruz::tool
