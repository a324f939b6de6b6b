/*
 * Checks mirror URLs, reads a mirror list from its lines, and picks which lines count: the
 * download folder's list, else the launcher's file, else the built-in list. mirrorUrlProblem gives
 * each rejected line its reason, readMirrorList keeps the first good and distinct URLs up to
 * MostMirrors, and mirrorsInUse drops the download base itself.
 */
#include "core/mirror_list.h"

#include "build_settings.h"
#include "core/records.h"
#include "platform/textfile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace ruz {

QString mirrorUrlProblem(const QString& url) {
    if (url.isEmpty())
        return QStringLiteral("is empty");
    // Any character at or below space, or from DEL upward, is refused, so a mirror URL must be
    // written percent-encoded.
    for (const QChar c : url)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return QStringLiteral("holds a blank or a character outside ASCII (percent-encode it)");
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative())
        return QStringLiteral("is not a URL");
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return QStringLiteral("is not http or https");
    // The raw authority, the text after "//" up to the next slash, is searched for '@' as well as
    // what QUrl reports as user info.
    if (!parsed.userInfo().isEmpty() || url.section(u'/', 2, 2).contains(u'@'))
        return QStringLiteral("holds a user name or password (mirrors must be public)");
    if (parsed.host().isEmpty())
        return QStringLiteral("names no host");
    // Both the parsed URL and the raw text are checked, here and for the fragment.
    if (parsed.hasQuery() || url.contains(u'?'))
        return QStringLiteral("has a query (\"?\"); file names could not be appended");
    if (parsed.hasFragment() || url.contains(u'#'))
        return QStringLiteral("has a fragment (\"#\"); file names could not be appended");
    if (!url.endsWith(u'/'))
        return QStringLiteral("does not end with \"/\"");
    return {};
}

MirrorList readMirrorList(const QStringList& lines) {
    MirrorList list;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!isRecordLine(lines[i]))
            continue;
        const QString url = trimBlanks(lines[i]);
        const QString problem = mirrorUrlProblem(url);
        // Problems carry one-based line numbers; a repeated URL is dropped without a problem,
        // while one past MostMirrors is reported.
        if (!problem.isEmpty())
            list.problems.append({int(i + 1), problem});
        else if (list.mirrors.contains(url))
            continue;
        else if (list.mirrors.size() >= MostMirrors)
            list.problems.append(
                {int(i + 1),
                 QStringLiteral("is not used: only the first %1 mirrors are").arg(MostMirrors)});
        else
            list.mirrors.append(url);
    }
    return list;
}

QStringList mirrorsInUse(const std::optional<QStringList>& downloadFolderLines,
                         const std::optional<QStringList>& launcherLines, const QString& builtIn,
                         const QString& downloadBase) {
    QStringList lines;
    if (downloadFolderLines)
        lines = *downloadFolderLines;
    else if (launcherLines)
        lines = *launcherLines;
    else
        lines = builtIn.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QStringList mirrors = readMirrorList(lines).mirrors;
    // Only an exact match is removed: a download base written without its trailing slash leaves
    // the mirror in the list.
    mirrors.removeAll(downloadBase);
    return mirrors;
}

std::optional<QStringList> launcherMirrorLines(const QString& launcherFolder) {
    const QString path = launcherFolder + MirrorListFile;
    // A missing path, or one that names a folder, gives nullopt, so mirrorsInUse falls back to the
    // built-in list.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return platform::loadLines(path);
}

QString builtInMirrors() {
    return QString::fromUtf8(settings::Mirrors);
}

} // namespace ruz
