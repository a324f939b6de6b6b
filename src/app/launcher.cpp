#include "app/launcher.h"

#include "core/desktop_texts.h"
#include "launch/support_bundle.h"
#include "patch/shard_report.h"
#include "patch/update_engine.h"
#include "platform/system_facts.h"

#include <QDateTime>

namespace ruz::app {

Launcher::Launcher(const QString& starterDir, const QStringList& arguments)
    : window(starterDir, arguments), installPathDialog(&window),
      settingsDialog(window.launcherFolder().path(), &window) {
    window.setDialogs(&installPathDialog, &settingsDialog);
    // Queued: the check starts once the dialog's modal loop has returned.
    QObject::connect(
        &settingsDialog, &SettingsDialog::gameFilesCheckRequested, &window,
        [this] { window.checkGameFiles(); }, Qt::QueuedConnection);
    // The settings button is usable only when the update has ended, so its HTTP client is free.
    settingsDialog.setSupportBundleWriter([this] {
        const QString launcherPath = window.launcherFolder().path();
        const QString gameFolder = window.gameLaunch().game().path();
        launch::SupportFacts facts;
        facts.launcherVersion = desktop_text::WindowTitle;
        facts.system = platform::systemDescription();
        facts.wine = platform::wineVersion();
        facts.made = QDateTime::currentDateTime();
        facts.shardReport = gameFolder.isEmpty()
                                ? QStringList{QStringLiteral("No game folder has been confirmed.")}
                                : patch::shardComparisonReport(window.engine().http(),
                                                               window.downloadBase(), gameFolder);
        return launch::writeSupportBundle(launcherPath, launch::supportBundleFolder(launcherPath),
                                          facts);
    });
}

} // namespace ruz::app
