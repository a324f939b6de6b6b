// The launcher as the process entry builds it: the main window, the install path dialog and the
// settings dialog, wired together. main.cpp and the window-level tests build it the same way.
#pragma once

#include "app/install_path_dialog.h"
#include "app/main_window.h"
#include "app/settings_dialog.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace ruz::app {

class Launcher {
public:
    // The launcher folder and the command line's arguments after the program.
    Launcher(const QString& starterDir, const QStringList& arguments);

    MainWindow window;

    // The dialogs are the window's children. They are built just after the window's first frame,
    // which does not wait for them, or before when first asked for.
    InstallPathDialog& installPathDialog();
    SettingsDialog& settingsDialog();

private:
    // They go before the window.
    std::unique_ptr<InstallPathDialog> installPathDialog_;
    std::unique_ptr<SettingsDialog> settingsDialog_;
};

} // namespace ruz::app
