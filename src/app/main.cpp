#include "app/hauptformular.h"
#include "app/install_path_dialog.h"
#include "app/status_recorder.h"
#include "launch/optionen_dialog.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/pump.h"

#include <QApplication>
#include <QMessageBox>

using namespace ruz;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("RU-Zivoduv 2.5"));
    QApplication::setApplicationDisplayName(QStringLiteral("RU-Zivoduv 2.5"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app-icon.png")));

    // The top-level error box: the application title, an error icon, the message, one OK button.
    platform::setErrorReporter([](const QString& message) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("RU-Zivoduv 2.5"), message,
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });
    platform::setBusyCursorHooks([] { QApplication::setOverrideCursor(Qt::WaitCursor); },
                                 [] { QApplication::restoreOverrideCursor(); });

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
