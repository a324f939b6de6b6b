#include "app/launcher.h"

namespace ruz::app {

Launcher::Launcher(const QString& starterDir, const QStringList& arguments)
    : window(starterDir, arguments), installPathDialog(&window),
      optionen(window.launcherFolder().path(), &window) {
    window.setDialogs(&installPathDialog, &optionen);
}

} // namespace ruz::app
