#include "patch/launcher_files.h"

#include "platform/pump.h"
#include "zip/vrzip.h"

#include <build_settings.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ruz::patch {

QStringList launcherOwnFiles() {
    QStringList names = {QStringLiteral("Optionen.dat"), QStringLiteral("UOPfad.dat"),
                         QStringLiteral("Errorlog.dat"), QStringLiteral("RUZivoduv"),
                         QStringLiteral("RUZivoduv.exe")};
    if (QCoreApplication::instance()) {
        const QString running = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (!running.isEmpty() && !names.contains(running, Qt::CaseInsensitive))
            names << running;
    }
    return names;
}

void guardPatchUnpack(zip::TVRZip& zip) {
    zip.setRequireEntries(true);
    zip.setProtectedNames(launcherOwnFiles());
    zip.setOutputLimit(settings::UnpackLimitMiB << 20);
    zip.setRemoveOutputOnFailure(true);
    zip.setMessagePump(&platform::processMessages);
}

void removeArchiveFolders(zip::TVRZip& zip) {
    for (const QString& folder : zip.CreatedFolders()) {
        const QFileInfo info(folder);
        if (info.isDir() && !info.isSymLink())
            QDir(folder).removeRecursively();
    }
    zip.ForgetCreatedFolders();
}

} // namespace ruz::patch
