// The launcher as the process entry builds it: the main window, the install path dialog and the
// settings dialog, wired together. main.cpp and the window-level tests build it the same way.
#pragma once

#include "app/install_path_dialog.h"
#include "app/main_window.h"
#include "app/settings_dialog.h"

#include <QString>
#include <QStringList>

namespace ruz::app {

struct Launcher {
    // The launcher folder and the command line's arguments after the program.
    Launcher(const QString& starterDir, const QStringList& arguments);

    // The dialogs are the window's children and go before it.
    MainWindow window;
    InstallPathDialog installPathDialog;
    SettingsDialog settingsDialog;
};

} // namespace ruz::app
