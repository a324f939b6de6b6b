// check: a download folder read as the launcher reads it.
//
//   ruz-tool check DOWNLOADFOLDER [PUBLICKEYFILE]
//       Prints one line "file:line: what is wrong" for every fault found (records that do not
//       parse, files the lists name that are missing, patch archives without their tool or .pat
//       file, chains that never reach a playable version, a recorded version that differs from
//       the version file, client programs that the playable version does not list, files in no
//       list, versions that the file store cannot mend and install and each bad stored file, a
//       release list that no longer matches or expires within a week and, with PUBLICKEYFILE
//       (RUZivoduvSchluessel.pub), a signature that is not valid for that key). Without a fault
//       it prints one summary line. Exit 0 when nothing is wrong, 1 when something is, 2 on a
//       usage error or a folder that cannot be read.
#include "commands.h"

#include "core/folders.h"
#include "publish/download_folder_check.h"
#include "publish/sign.h"

#include <cstdio>

namespace ruz::tool {

void printFaults(const QStringList& faults) {
    for (const QString& fault : faults)
        printLine(fault);
    std::fflush(stdout);
}

int cmdCheck(const QStringList& args) {
    const Arguments a = parseArguments(args);
    if (a.positional.isEmpty() || a.positional.size() > 2)
        throw UsageError();
    const QString folder = a.positional[0];
    QStringList faults;
    try {
        publish::FolderCheck check;
        check.clientPrograms = true;
        check.storedFiles = true;
        faults = publish::checkDownloadFolder(folder, check);
    } catch (const std::exception& e) {
        throw CommandError(QString::fromUtf8(e.what()), 2);
    }
    const QString key = a.positional.value(1);
    if (!key.isEmpty()) {
        const QString problem = publish::signatureProblem(folder, key);
        if (!problem.isEmpty())
            faults.append(
                QStringLiteral("%1: %2").arg(LauncherFolder::ReleaseSignatureFile, problem));
    }
    printFaults(faults);
    if (!faults.isEmpty())
        return 1;
    publish::FolderSummary summary = publish::summarizeDownloadFolder(folder);
    summary.keyChecked = key;
    printLine(publish::summaryText(summary));
    return 0;
}

} // namespace ruz::tool
