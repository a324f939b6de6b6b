#include "app/error_box.h"
#include "app/launcher.h"
#include "app/status_recorder.h"
#include "platform/paths.h"

#include <QApplication>

using namespace ruz;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("RU-Zivoduv 2.5"));
    // No display name: the platform would append it to every window's title.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app-icon.png")));

    app::installTopLevelErrorBox();

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    app::Launcher launcher(platform::executableFolder(), arguments);
    app::installStatusRecorder(launcher.window);
    launcher.window.show();
    return QApplication::exec();
}
