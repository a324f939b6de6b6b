#include "patch/mirror_choice.h"

#include "core/download/downloads.h"
#include "core/mirror_list.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <optional>

namespace ruz::patch {

namespace {

namespace text {

// A list the download folder holds but that could not be had: the update goes on without mirrors,
// and the log book says why. The player sees nothing of it.
const StageFailure NotLoaded{
    {},
    QStringLiteral("Spiegelliste ") + MirrorListFile +
        QStringLiteral(" konnte nicht geladen werden, es werden keine Spiegel benutzt "
                       "(Timer1)"),
    false};

const FetchTexts Fetch{
    .missing = NotLoaded,
    .noAnswer = NotLoaded,
    .broken = NotLoaded,
    .notSaved = std::nullopt,
    .stage = QStringLiteral("Timer1"),
    .cleanUpOnRefusal = false,
};

QString unreadable(const QString& why) {
    return QStringLiteral("Spiegelliste neben dem Launcher nicht lesbar: ") + why;
}

} // namespace text

// The download folder's list: its lines, no lines when it could not be had, nothing when the
// folder holds none.
std::optional<QStringList> downloadFolderLines(const StageContext& context,
                                               const std::function<bool()>& listOnServer) {
    if (!listOnServer())
        return std::nullopt;
    const FetchResult fetched = context.fetch.file(MirrorListFile, SmallFileLimit, text::Fetch,
                                                   LauncherFolder::FetchedMirrorListFile);
    if (!fetched.fetched()) {
        context.report.logBook(fetched.failure.logLine);
        return QStringList();
    }
    const QStringList lines = platform::loadLines(fetched.localPath);
    platform::removeFile(fetched.localPath);
    return lines;
}

} // namespace

QStringList chooseMirrors(const StageContext& context, const QString& downloadBase,
                          const std::function<bool()>& listOnServer) {
    const std::optional<QStringList> folderLines = downloadFolderLines(context, listOnServer);
    std::optional<QStringList> besideLines;
    if (!folderLines) {
        try {
            besideLines = launcherMirrorLines(context.launcher.path());
        } catch (const Error& e) {
            context.report.logBook(text::unreadable(e.message()));
        }
    }
    return mirrorsInUse(folderLines, besideLines, builtInMirrors(), downloadBase);
}

} // namespace ruz::patch
