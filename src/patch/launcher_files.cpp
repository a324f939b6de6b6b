#include "patch/launcher_files.h"

#include "core/download_folder.h"
#include "core/folders.h"
#include "zip/vrzip.h"

#include <build_settings.h>

#include <QCoreApplication>
#include <QFileInfo>

namespace ruz::patch {

QStringList launcherOwnFiles() {
    QStringList names = LauncherFolder::ownNames();
    if (QCoreApplication::instance()) {
        const QString running = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (!running.isEmpty() && !names.contains(running, Qt::CaseInsensitive))
            names << running;
    }
    return names;
}

void guardPatchUnpack(zip::TVRZip& zip, std::function<void()> pump) {
    zip.setRequireEntries(true);
    zip.setProtectedNames(launcherOwnFiles());
    zip.setOutputLimit(settings::UnpackLimitMiB << 20);
    zip.setRemoveOutputOnFailure(true);
    zip.setMessagePump(pump ? std::move(pump) : std::function<void()>([] {}));
}

QString strayArchiveEntry(const QStringList& entryNames, const QString& tool,
                          const QString& patchName) {
    const QString patFile = DownloadFolder::patchFile(patchName);
    for (const QString& name : entryNames) {
        const QString plain = QString(name).replace(u'\\', u'/');
        if (plain.contains(u'/'))
            return name; // a folder, or a file inside one
        if (plain.compare(tool, Qt::CaseInsensitive) != 0 &&
            plain.compare(patFile, Qt::CaseInsensitive) != 0)
            return name;
    }
    return {};
}

} // namespace ruz::patch
