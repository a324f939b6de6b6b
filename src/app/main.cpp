#include "app/error_box.h"
#include "app/launcher.h"
#include "app/status_recorder.h"
#include "app/window_look.h"
#include "core/desktop_texts.h"
#include "network_module/network_module.h"
#include "platform/font_configuration.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

using namespace ruz;

int main(int argc, char** argv) {
    // Read while the application connects to the display; the window's fonts need it.
    platform::FontConfigurationAhead fonts;
    QApplication app(argc, argv);
    fonts.wait();
    // The window's pictures are read while it is built (it reads the fonts meanwhile).
    Q_INIT_RESOURCE(resources);
    app::ArtworkAhead pictures(app::MainWindow::firstFrameArtwork());
    QApplication::setApplicationName(QStringLiteral("RU-Zivoduv 2.5"));
    // No display name: the platform would append it to every window's title.
    // The menu entry the Debian package installs: docks and task bars match the window to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("ruzivoduv"));

    // One launcher per launcher folder: a second start brings the first one's window to the front.
    const QString folder = platform::executableFolder();
    const std::unique_ptr<platform::InstanceLock> lock =
        platform::InstanceLock::acquire(folder, platform::InstanceLock::Raise::Listen);
    if (!lock) {
        if (platform::InstanceLock::askToRaise(folder))
            return 0;
        // The folder is being updated without a window (`ruz-tool update`).
        std::fprintf(stderr, "%s\n", desktop_text::AlreadyRunning.toLocal8Bit().constData());
        QMessageBox::information(nullptr, desktop_text::WindowTitle, desktop_text::AlreadyRunning);
        return 1;
    }

    app::installTopLevelErrorBox();

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    app::Launcher launcher(folder, arguments);
    lock->listenForRaise([&launcher] { launcher.window.bringToFront(); });
    app::installStatusRecorder(launcher.window);
    // The icon's picture format is looked up, and the network module loaded (the update's first
    // request comes half a second after the start), once the first frame is on the screen.
    QObject::connect(&launcher.window, &app::MainWindow::firstFramePainted, &launcher.window, [] {
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/app-icon.png")));
        network_module::loadAhead();
    });
    launcher.window.show();
    return QApplication::exec();
}
