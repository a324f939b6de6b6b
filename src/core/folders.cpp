#include "core/folders.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ruz {

bool LauncherFolder::isLauncherFile(const QString& name) {
    QStringList names = ownNames();
    names << ServerVersionFile << CrcListFile << PatchToolFile << FetchedMirrorListFile
          << ReleaseListFile << ReleaseSignatureFile << FileStoreFolderName;
    // The program as it runs, whatever the packager named it.
    if (QCoreApplication::instance())
        names << QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return names.contains(name, Qt::CaseInsensitive);
}

bool LauncherFolder::isLauncherFileOrStem(const QString& name) {
    return isLauncherFile(name) || isLauncherFile(name + QStringLiteral(".zip")) ||
           isLauncherFile(name + QStringLiteral(".pat"));
}

} // namespace ruz
