// ruz-tool support LAUNCHERFOLDER [URL]
//     Writes the support bundle of a launcher folder into that folder and prints its path:
//     what the launcher's "Support-Paket erstellen" writes, with the game folder compared with the
//     shard's current lists at URL (the built-in download folder without it).

#include "commands.h"

#include "core/download_base.h"
#include "core/folders.h"
#include "launch/settings_file.h"
#include "launch/support_bundle.h"
#include "patch/shard_report.h"
#include "platform/error.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "platform/system_facts.h"
#include "platform/textfile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace ruz::tool {

int cmdSupport(const QStringList& arguments) {
    const QStringList args = parseArguments(arguments).positional;
    if (args.isEmpty() || args.size() > 2)
        throw UsageError();
    if (!platform::folderExists(args[0])) {
        std::fprintf(stderr, "\"%s\" is no folder.\n", args[0].toLocal8Bit().constData());
        return 2;
    }
    const QString starterDir =
        platform::withTrailingSeparator(QFileInfo(args[0]).absoluteFilePath());
    const QString base = args.value(1).isEmpty() ? defaultDownloadBase() : args[1];
    try {
        QString gameFolder;
        try {
            gameFolder = platform::loadLines(LauncherFolder(starterDir).installPath()).value(0);
        } catch (const std::exception&) {
        }
        launch::SupportFacts facts;
        facts.launcherVersion = QStringLiteral("RU-Zivoduv 2.5 (ruz-tool)");
        facts.system = platform::systemDescription();
        facts.wine = platform::wineVersion();
        facts.made = QDateTime::currentDateTime();
        if (gameFolder.isEmpty()) {
            facts.shardReport = {QStringLiteral("UOPfad.dat names no game folder.")};
        } else {
            platform::HttpClient http;
            http.setProxy(proxySettingsOfLauncher(LauncherFolder(starterDir)));
            facts.shardReport = patch::shardComparisonReport(
                http, base, platform::withTrailingSeparator(gameFolder));
        }
        const QString path = launch::writeSupportBundle(starterDir, starterDir, facts);
        std::printf("%s\n", path.toLocal8Bit().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace ruz::tool
