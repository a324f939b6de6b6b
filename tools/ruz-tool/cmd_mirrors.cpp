// mirrors: checks each mirror against the download folder as it is here, before players are sent
// there (publish/mirrors_check.h).
//
//   ruz-tool mirrors DOWNLOADFOLDER [URL...]
//
// The mirrors are the URLs given, else those of the folder's RUZivoduvSpiegel.txt (whose bad lines
// are named as "RUZivoduvSpiegel.txt:LINE: what is wrong"). Every file of the folder and of its
// file store is compared, and each mirror asked for a range. Per mirror one line says whether it
// is fine, how long its first answer took and how fast it sent; then one line per finding.
// Exit status 0: every mirror holds every file as here; 1: any mirror is not fine (or the list
// has a bad line); 2: wrong arguments or no mirrors to check.
#include "commands.h"

#include "core/mirror_list.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "publish/mirrors_check.h"

#include <QFileInfo>

#include <cstdio>

namespace ruz::tool {

int cmdMirrors(const QStringList& args) {
    const Arguments a = parseArguments(args);
    if (a.positional.isEmpty() || !QFileInfo(a.positional[0]).isDir())
        throw UsageError();
    const QString folder =
        platform::withTrailingSeparator(QFileInfo(a.positional[0]).absoluteFilePath());
    const QString prefix = QStringLiteral("ruz-tool mirrors: ");
    bool listFine = true;
    QStringList mirrors;
    if (a.positional.size() > 1) {
        for (const QString& url : a.positional.mid(1)) {
            const QString problem = mirrorUrlProblem(url);
            if (!problem.isEmpty())
                throw CommandError(prefix + url + u' ' + problem, 2);
            if (!mirrors.contains(url))
                mirrors.append(url);
        }
    } else {
        if (!QFileInfo(folder + MirrorListFile).isFile())
            throw CommandError(prefix + QStringLiteral("%1 holds no %2; name the mirrors' URLs.")
                                            .arg(folder, MirrorListFile),
                               2);
        const MirrorList list = readMirrorList(platform::loadLines(folder + MirrorListFile));
        for (const MirrorLineProblem& p : list.problems)
            printLine(QStringLiteral("%1:%2: %3").arg(MirrorListFile).arg(p.line).arg(p.problem));
        listFine = list.problems.isEmpty();
        mirrors = list.mirrors;
    }
    if (mirrors.isEmpty())
        throw CommandError(prefix + QStringLiteral("no mirrors to check."), 2);
    QList<publish::LocalFile> files;
    try {
        files = publish::downloadFolderFiles(folder);
    } catch (const std::exception& e) {
        throw CommandError(prefix + QString::fromUtf8(e.what()));
    }
    bool allFine = listFine;
    for (const QString& mirror : mirrors) {
        const publish::MirrorReport report = publish::checkMirror(mirror, files);
        for (const QString& line : publish::mirrorReportLines(report))
            printLine(line);
        std::fflush(stdout);
        allFine = report.fine() && allFine;
    }
    return allFine ? 0 : 1;
}

} // namespace ruz::tool
