/*
 * Names the launcher's own files and sets how patch archives are unpacked and vetted, so that an
 * archive cannot overwrite those files or leave extra files beside the launcher.
 */
#include "patch/launcher_files.h"

#include "core/download_folder.h"
#include "core/folders.h"

#include <build_settings.h>

#include <QCoreApplication>
#include <QFileInfo>

namespace ruz::patch {

QStringList launcherOwnFiles() {
    QStringList names = LauncherFolder::ownNames();
    // Without an application instance, only the fixed names are returned.
    if (QCoreApplication::instance()) {
        const QString running = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // The name the program runs under is added only when it differs, ignoring case, from every
        // fixed name.
        if (!running.isEmpty() && !names.contains(running, Qt::CaseInsensitive))
            names << running;
    }
    return names;
}

zip::ExtractSettings patchUnpackSettings(std::function<void()> pump) {
    zip::ExtractSettings unpack;
    unpack.overwriteAction = zip::oaOverwriteAll;
    unpack.applyAttributes = true;
    unpack.requireEntries = true;
    unpack.protectedNames = launcherOwnFiles();
    // The build's limit is given in MiB; shifting by 20 turns it into bytes.
    unpack.outputLimit = settings::UnpackLimitMiB << 20;
    unpack.removeOutputOnFailure = true;
    unpack.messagePump = std::move(pump);
    // Often enough that a cancel ends the unpacking of a large entry within a frame.
    unpack.pumpInterval = std::chrono::milliseconds(4);
    return unpack;
}

QString strayArchiveEntry(const QStringList& entryNames, const QString& tool,
                          const QString& patchName) {
    const QString patFile = DownloadFolder::patchFile(patchName);
    for (const QString& name : entryNames) {
        // Backslashes are treated as separators, so "a\\b" counts as inside a folder just like
        // "a/b".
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
