// The demo shard's game client: a stand-in for the real client that shows what the launcher gave
// it, the account and password lines of uo.cfg and the login server of login.cfg in its working
// folder.
//
//   client.exe            shows a window with what it found
//   client.exe --print    prints it to standard output instead
//
// Environment, for the headless demo and the tests (the launcher starts the client without
// arguments): RUZ_DEMO_CLIENT_REPORT=FILE writes the lines into FILE and ends;
// RUZ_DEMO_RECORD=FOLDER prints them, saves a picture of the window into FOLDER and ends.
#include "client_report.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>

#include <csignal>
#include <cstdio>

using namespace ruz::demo;

namespace {

QLabel* label(const QString& text, QWidget* parent, const QString& style) {
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(style);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// A value as the file holds it; an empty value says so.
QString shown(const QString& value) {
    return value.isEmpty() ? QStringLiteral("(nicht gesetzt)") : value;
}

class ClientWindow : public QWidget {
public:
    explicit ClientWindow(const ClientReport& r) {
        setObjectName(QStringLiteral("DemoClient"));
        setWindowTitle(QStringLiteral("TheQM – Demo-Spielclient"));
        setWindowIcon(QIcon(QStringLiteral(":/demo-client/app-icon.png")));
        setStyleSheet(QStringLiteral("QWidget#DemoClient { background: #101418; }"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 20);
        layout->setSpacing(12);

        auto* header = new QHBoxLayout;
        auto* icon = new QLabel(this);
        icon->setPixmap(QPixmap(QStringLiteral(":/demo-client/app-icon.png"))
                            .scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        header->addWidget(icon);
        auto* titles = new QVBoxLayout;
        titles->addWidget(
            label(QStringLiteral("TheQM – Demo-Spielclient"), this,
                  QStringLiteral("color: #f0d070; font-size: 20px; font-weight: bold;")));
        titles->addWidget(label(
            QStringLiteral("Gestartet von RU-Zivoduv. Diese Zeilen hat der Launcher für das Spiel "
                           "geschrieben:"),
            this, QStringLiteral("color: #c0c8d0; font-size: 12px;")));
        header->addLayout(titles, 1);
        layout->addLayout(header);

        auto* grid = new QGridLayout;
        grid->setColumnStretch(1, 1);
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(8);
        const QString key = QStringLiteral("color: #90a0b0; font-size: 13px;");
        const QString value = QStringLiteral(
            "color: #ffffff; font-family: 'DejaVu Sans Mono', monospace; font-size: 13px;"
            " background: #1c242c; padding: 4px 8px; border-radius: 3px;");
        const QList<QPair<QString, QString>> rows{
            {QStringLiteral("Account (uo.cfg)"), shown(r.account)},
            {QStringLiteral("Passwortzeile (uo.cfg)"), shown(r.passwordLine)},
            {QStringLiteral("Loginserver (login.cfg)"), shown(r.loginServer)},
            {QStringLiteral("Spielordner"), r.folder},
            {QStringLiteral("Programm"), r.program}};
        int row = 0;
        for (const auto& [name, text] : rows) {
            grid->addWidget(label(name, this, key), row, 0);
            grid->addWidget(label(text, this, value), row++, 1);
        }
        if (!r.problem.isEmpty())
            grid->addWidget(label(r.problem, this, QStringLiteral("color: #ffff00;")), row, 0, 1,
                            2);
        layout->addLayout(grid);
        layout->addStretch(1);

        auto* close = new QPushButton(QStringLiteral("Beenden"), this);
        close->setStyleSheet(QStringLiteral(
            "QPushButton { color: #101418; background: #f0d070; border: none; padding: 6px 18px;"
            " font-weight: bold; border-radius: 3px; }"));
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        layout->addWidget(close, 0, Qt::AlignRight);
        resize(620, 300);
    }
};

QByteArray reportText(const ClientReport& report) {
    return reportLines(report).join(u'\n').toUtf8() + '\n';
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The next free number of the pictures the launcher's recorder has saved into the folder.
QString nextPicturePath(const QString& folder) {
    const int count = int(QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files).size());
    return QStringLiteral("%1/%2-spielclient.png").arg(folder).arg(count + 1, 2, 10, QChar(u'0'));
}

} // namespace

int main(int argc, char** argv) {
    // Started detached, the client may outlive the output pipe it inherited from the launcher.
    std::signal(SIGPIPE, SIG_IGN);
    const bool print = argc > 1 && QByteArray(argv[1]) == "--print";
    const QString reportFile = qEnvironmentVariable("RUZ_DEMO_CLIENT_REPORT");
    const QString recordFolder = qEnvironmentVariable("RUZ_DEMO_RECORD");
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    const ClientReport report = readClientReport(QDir::currentPath(), program);

    if (print) {
        std::fputs(reportText(report).constData(), stdout);
        return report.problem.isEmpty() ? 0 : 1;
    }
    if (!reportFile.isEmpty())
        return writeFile(reportFile, reportText(report)) ? 0 : 1;

    QApplication app(argc, argv);
    for (const char* file :
         {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    QApplication::setFont(QFont(QStringLiteral("Tahoma")));
    ClientWindow window(report);
    window.show();
    if (!recordFolder.isEmpty()) {
        // The picture first: the launcher that started us may be gone and its output with it.
        QApplication::processEvents();
        const QString picture = nextPicturePath(recordFolder);
        window.grab().save(picture);
        std::fputs(reportText(report).constData(), stdout);
        std::printf("Bild: %s\n", picture.toLocal8Bit().constData());
        return 0;
    }
    return QApplication::exec();
}
