#include "app/launcher.h"

namespace ruz::app {

Launcher::Launcher(const QString& starterDir, const QStringList& arguments)
    : window(starterDir, arguments), installPathDialog(window.state(), &window),
      optionen(window.state().StarterDir, &window) {
    window.setDialogs(&installPathDialog, &optionen);
}

} // namespace ruz::app
