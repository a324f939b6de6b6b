#include "store_sizes.h"

#include "patch/file_store.h"
#include "platform/http_client.h"
#include "platform/paths.h"

#include <QFileInfo>

namespace ruz::tool {

QHash<QString, qint64> askStore(const QString& location, const QStringList& names) {
    QHash<QString, qint64> sizes;
    if (location.startsWith(u"http://") || location.startsWith(u"https://")) {
        const QString base = location.endsWith(u'/') ? location : location + u'/';
        platform::HttpClient http;
        for (const QString& name : names) {
            try {
                const platform::HttpResponse r =
                    http.head(base + DownloadFolder::storedFilePath(name));
                const bool held = r.status >= 200 && r.status < 300 && r.contentLength > 0;
                sizes.insert(name, held ? r.contentLength : 0);
            } catch (const platform::HttpStatusError&) {
                sizes.insert(name, 0); // 404 and its kin: not in the store
            }
        }
        return sizes;
    }
    const QString folder = platform::withTrailingSeparator(QFileInfo(location).absoluteFilePath()) +
                           DownloadFolder::StoreFolder + u'/';
    for (const QString& name : names) {
        const QFileInfo info(folder + name);
        sizes.insert(name, info.isFile() ? info.size() : 0);
    }
    return sizes;
}

} // namespace ruz::tool
