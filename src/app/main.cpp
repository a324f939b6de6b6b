#include "app/error_box.h"
#include "app/hauptformular.h"
#include "app/install_path_dialog.h"
#include "app/status_recorder.h"
#include "app/optionen_dialog.h"
#include "platform/paths.h"

#include <QApplication>

using namespace ruz;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("RU-Zivoduv 2.5"));
    QApplication::setApplicationDisplayName(QStringLiteral("RU-Zivoduv 2.5"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app-icon.png")));

    app::installTopLevelErrorBox();

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    app::THauptformular main(platform::executableFolder(), arguments);
    app::TUOPfadangabe installPathDialog(main.state(), &main);
    launch::TOptionen optionen(main.state().StarterDir, &main);
    main.setDialogs(&installPathDialog, &optionen);
    app::installStatusRecorder(main);
    main.show();
    return QApplication::exec();
}
