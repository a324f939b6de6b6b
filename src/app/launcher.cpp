/*
 * Builds the launcher's main window and wires it to its two dialogs. The window is given getters
 * rather than dialogs, so it can ask for one before the dialogs exist. Each getter builds its
 * dialog once, as the window's child, and returns that same dialog afterwards. After the first
 * frame is painted, both getters are called so the dialogs are ready without delaying that frame.
 */
#include "app/launcher.h"

#include "core/desktop_texts.h"
#include "launch/support_bundle.h"
#include "patch/shard_report.h"
#include "patch/update_engine.h"
#include "platform/system_facts.h"

#include <QDateTime>

namespace ruz::app {

Launcher::Launcher(const QString& starterDir, const QStringList& arguments)
    : window(starterDir, arguments) {
    // The getters let the window reach a dialog, building it on demand, if it needs one before the
    // first frame is painted.
    window.setDialogs([this]() -> InstallPathDialog& { return installPathDialog(); },
                      [this]() -> QDialog& { return settingsDialog(); });
    QObject::connect(&window, &MainWindow::firstFramePainted, &window, [this] {
        installPathDialog();
        settingsDialog();
    });
}

InstallPathDialog& Launcher::installPathDialog() {
    if (!installPathDialog_)
        installPathDialog_ = std::make_unique<InstallPathDialog>(&window);
    return *installPathDialog_;
}

SettingsDialog& Launcher::settingsDialog() {
    if (settingsDialog_)
        return *settingsDialog_;
    // The settings dialog is given the launcher folder's path.
    settingsDialog_ = std::make_unique<SettingsDialog>(window.launcherFolder().path(), &window);
    SettingsDialog& dialog = *settingsDialog_;
    // Queued: the check starts once the dialog's modal loop has returned.
    QObject::connect(
        &dialog, &SettingsDialog::gameFilesCheckRequested, &window,
        [this] { window.checkGameFiles(); }, Qt::QueuedConnection);
    // The settings button is usable only when the update has ended, so its HTTP client is free.
    dialog.setSupportBundleWriter([this] {
        const QString launcherPath = window.launcherFolder().path();
        const QString gameFolder = window.gameLaunch().game().path();
        launch::SupportFacts facts;
        facts.launcherVersion = desktop_text::WindowTitle;
        facts.system = platform::systemDescription();
        facts.wine = platform::wineVersion();
        facts.made = QDateTime::currentDateTime();
        // Without a confirmed game folder, the report is a single line and no comparison with the
        // shard's files is requested.
        facts.shardReport = gameFolder.isEmpty()
                                ? QStringList{QStringLiteral("No game folder has been confirmed.")}
                                : patch::shardComparisonReport(window.engine().http(),
                                                               window.downloadBase(), gameFolder);
        // The support bundle is written into the support bundle folder derived from the launcher
        // folder.
        return launch::writeSupportBundle(launcherPath, launch::supportBundleFolder(launcherPath),
                                          facts);
    });
    return dialog;
}

} // namespace ruz::app
