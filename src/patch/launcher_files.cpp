#include "patch/launcher_files.h"

#include "core/download_service.h"
#include "core/release_check.h"
#include "core/unpacked_folders.h"
#include "patch/earlier_run.h"
#include "patch/update_chain.h"
#include "platform/pump.h"
#include "zip/vrzip.h"

#include <build_settings.h>

#include <QCoreApplication>
#include <QFileInfo>

namespace ruz::patch {

QStringList launcherOwnFiles() {
    QStringList names = {QStringLiteral("Optionen.dat"),
                         QStringLiteral("UOPfad.dat"),
                         QStringLiteral("Errorlog.dat"),
                         QStringLiteral("RUZivoduv"),
                         QStringLiteral("RUZivoduv.exe"),
                         PublicKeyFile,
                         NewestAcceptedFile,
                         ExtraCaFile,
                         PatchToolOutputFile,
                         PatchToolRecordFile,
                         UnpackRecordFile,
                         PartialDownloadFolderName};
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

QString strayTopLevelEntry(const QStringList& entryNames, const QString& tool,
                           const QString& patchName) {
    const QString patFile = patchName + QStringLiteral(".pat");
    for (const QString& name : entryNames) {
        const QString plain = QString(name).replace(u'\\', u'/');
        if (plain.contains(u'/'))
            continue; // inside a folder (or the folder itself)
        if (plain.compare(tool, Qt::CaseInsensitive) != 0 &&
            plain.compare(patFile, Qt::CaseInsensitive) != 0)
            return name;
    }
    return {};
}

} // namespace ruz::patch
