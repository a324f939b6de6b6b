#include "app/install_path_dialog.h"

#include "app/fonts.h"
#include "controls/screen_centre.h"
#include "core/records.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

namespace ruz::app {

namespace {

std::function<QString(const QString&)>& folderBrowserOverride() {
    static std::function<QString(const QString&)> f;
    return f;
}

const QString Request = QStringLiteral(
    "Bitte hier im Feld das Verzeichnis angeben, worin du Ultima-Online installiert hast. "
    "Bitte achte darauf, dass dieses Installationsverzeichnis auch wirklich das Verzeichnis "
    "für Quelmar ist. Du kannst hier den Schalter Auswahl benutzen um das entsprechende "
    "Verzeichnis auszuwählen. Sollte dies nicht funktionieren (anderes Betriebssystem), dann "
    "kannst du den Pfad auch manuell eingeben. Klicke anschließend auf den grünen Kreis mit "
    "weißem Haken um deine Eingabe zu bestätigen.");

} // namespace

QString BrowseForFolder(QWidget* owner, const QString& title) {
    if (folderBrowserOverride())
        return folderBrowserOverride()(title);
    return QFileDialog::getExistingDirectory(owner, title, QStringLiteral("/"),
                                             QFileDialog::ShowDirsOnly);
}

void setFolderBrowserForTests(std::function<QString(const QString&)> browser) {
    folderBrowserOverride() = std::move(browser);
}

TUOPfadangabe::TUOPfadangabe(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("UOPfadangabe"));
    setWindowTitle(QStringLiteral("Ultima Online Installationspfad"));
    setFixedSize(433, 189);
    setFont(tahoma(11, false));

    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    toolBar->setGeometry(0, 0, 433, 33);
    toolBar->setIconSize(QSize(24, 24));
    toolBar->setStyleSheet(
        QStringLiteral("QToolBar { border: 0; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                       "stop:0 #ffffff, stop:1 #c8c8c8); }"));
    ToolButton1 = new QToolButton(toolBar);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setIcon(QIcon(QStringLiteral(":/confirm.png")));
    ToolButton1->setToolTip(QStringLiteral("Eingabe bestätigen"));
    ToolButton1->setFixedSize(32, 32);
    ToolButton1->setFocusPolicy(Qt::NoFocus);
    toolBar->addWidget(ToolButton1);
    ToolButton2 = new QToolButton(toolBar);
    ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
    ToolButton2->setIcon(QIcon(QStringLiteral(":/cancel.png")));
    ToolButton2->setToolTip(QStringLiteral("Abbruch"));
    ToolButton2->setFixedSize(32, 32);
    ToolButton2->setFocusPolicy(Qt::NoFocus);
    toolBar->addWidget(ToolButton2);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(0, 33, 433, 156);
    panel->setAutoFillBackground(true);
    QPalette black = panel->palette();
    black.setColor(QPalette::Window, Qt::black);
    panel->setPalette(black);

    Label1 = new QLabel(panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(15, 10, 403, 118);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setFont(tahoma(11, true));
    Label1->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    Label1->setText(Request);

    Edit1 = new QLineEdit(panel);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(15, 121, 331, 21);
    Edit1->setFont(tahoma(11, true));

    Button1 = new QPushButton(QStringLiteral("Auswahl"), panel);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(347, 119, 73, 25);
    Button1->setFont(tahoma(11, true));
    // Enter in the field must not open the folder browser.
    Button1->setAutoDefault(false);
    Button1->setDefault(false);

    connect(ToolButton1, &QToolButton::clicked, this,
            [this] { platform::guarded([this] { ToolButton1Click(); }); });
    connect(ToolButton2, &QToolButton::clicked, this,
            [this] { platform::guarded([this] { ToolButton2Click(); }); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { platform::guarded([this] { Button1Click(); }); });
}

void TUOPfadangabe::setAnswererForTests(std::function<void(TUOPfadangabe&)> answerer) {
    answerer_ = std::move(answerer);
}

void TUOPfadangabe::setWhyAskedAgain(const QString& whyAgain) {
    Label1->setText(whyAgain.isEmpty() ? Request : whyAgain);
}

void TUOPfadangabe::ShowModal() {
    if (answerer_) {
        FormShow();
        answerer_(*this);
        return;
    }
    exec();
}

void TUOPfadangabe::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        centreOnScreen(*this);
    platform::guarded([this] { FormShow(); });
}

// Only the dialog's own buttons confirm, choose or cancel: Enter and Escape do nothing here.
void TUOPfadangabe::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TUOPfadangabe::FormShow() {
    pathAccepted_ = 0;
    Edit1->setText(platform::readInstallPathFromRegistry());
}

void TUOPfadangabe::Button1Click() {
    QString path =
        BrowseForFolder(this, QStringLiteral("Wähle bitte dein UO-Installationsverzeichnis aus:"));
    // A cancelled browser leaves the field as it was.
    if (path.isEmpty())
        return;
    Edit1->setText(platform::withTrailingSeparator(path));
}

void TUOPfadangabe::ToolButton1Click() {
    const QString text = Edit1->text();
    if (trimBlanks(text).isEmpty())
        return;
    chosenPath_ = platform::withTrailingSeparator(text);
    pathAccepted_ = 1;
    close();
}

void TUOPfadangabe::ToolButton2Click() {
    close();
}

} // namespace ruz::app
