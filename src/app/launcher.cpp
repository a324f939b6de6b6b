#include "app/launcher.h"

#include "core/desktop_texts.h"
#include "launch/support_bundle.h"
#include "patch/shard_report.h"
#include "platform/system_facts.h"

#include <QDateTime>

namespace ruz::app {

Launcher::Launcher(const QString& starterDir, const QStringList& arguments)
    : window(starterDir, arguments), installPathDialog(window.state(), &window),
      optionen(window.state().StarterDir, &window) {
    window.setDialogs(&installPathDialog, &optionen);
    // The settings button is usable only when the chain is at rest, so its HTTP client is free.
    optionen.setSupportBundleWriter([this] {
        const SharedState& state = window.state();
        launch::SupportFacts facts;
        facts.launcherVersion = desktop_text::WindowTitle;
        facts.system = platform::systemDescription();
        facts.wine = platform::wineVersion();
        facts.made = QDateTime::currentDateTime();
        facts.shardReport =
            state.UOPath.isEmpty()
                ? QStringList{QStringLiteral("No game folder has been confirmed.")}
                : patch::shardComparisonReport(window.IdHTTP1(), state.DownloadBase, state.UOPath);
        return launch::writeSupportBundle(state.StarterDir,
                                          launch::supportBundleFolder(state.StarterDir), facts);
    });
}

} // namespace ruz::app
