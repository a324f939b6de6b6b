/*
 * Builds the modal dialog that asks for the game's installation folder, plus two free helpers: a
 * replaceable folder browser and a two-button install question. Each showing first runs prefill,
 * which clears the answer and refills the field from the registry. The confirm and cancel buttons
 * then close the dialog, and ask() returns whatever confirm stored during that showing. A test
 * answerer takes the place of exec(), so no showEvent runs and ask() calls prefill itself.
 */
#include "app/install_path_dialog.h"

#include "app/fonts.h"
#include "controls/screen_centre.h"
#include "core/desktop_texts.h"
#include "core/records.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

namespace ruz::app {

namespace {

// A function-local static holds the test replacement for the folder browser; while it is empty,
// the real file dialog runs.
std::function<QString(const QString&)>& folderBrowserOverride() {
    static std::function<QString(const QString&)> f;
    return f;
}

// The default text above the field; setWhyAskedAgain falls back to it whenever it is given an
// empty reason.
const QString Request = QStringLiteral(
    "Bitte hier im Feld das Verzeichnis angeben, worin du Ultima-Online installiert hast. "
    "Bitte achte darauf, dass dieses Installationsverzeichnis auch wirklich das Verzeichnis "
    "für Quelmar ist. Du kannst hier den Schalter Auswahl benutzen um das entsprechende "
    "Verzeichnis auszuwählen. Sollte dies nicht funktionieren (anderes Betriebssystem), dann "
    "kannst du den Pfad auch manuell eingeben. Klicke anschließend auf den grünen Kreis mit "
    "weißem Haken um deine Eingabe zu bestätigen.");

} // namespace

// With an override set, the owner is ignored and only the title is handed on; otherwise the picker
// starts at the root folder and yields an empty text when cancelled.
QString browseForFolder(QWidget* owner, const QString& title) {
    if (folderBrowserOverride())
        return folderBrowserOverride()(title);
    return QFileDialog::getExistingDirectory(owner, title, QStringLiteral("/"),
                                             QFileDialog::ShowDirsOnly);
}

bool askToInstall(QWidget* owner, const QString& question) {
    QMessageBox box(QMessageBox::Question, desktop_text::WindowTitle, question,
                    QMessageBox::NoButton, owner);
    QPushButton* install = box.addButton(QStringLiteral("Installieren"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nicht installieren"), QMessageBox::NoRole);
    install->setObjectName(QStringLiteral("installButton"));
    no->setObjectName(QStringLiteral("noInstallButton"));
    // Enter picks the install button; Escape, or any other way out of the box, leaves the no
    // button as the one clicked, so only a real click on install returns true.
    box.setDefaultButton(install);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == install;
}

void setFolderBrowserForTests(std::function<QString(const QString&)> browser) {
    folderBrowserOverride() = std::move(browser);
}

InstallPathDialog::InstallPathDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("UOPfadangabe"));
    setWindowTitle(QStringLiteral("Ultima Online Installationspfad"));
    // The dialog has a fixed size and every child is placed by absolute coordinates inside it, so
    // changing a size means moving its neighbours by hand.
    setFixedSize(433, 189);
    setFont(tahoma(11, false));

    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    toolBar->setGeometry(0, 0, 433, 33);
    toolBar->setIconSize(QSize(24, 24));
    toolBar->setStyleSheet(
        QStringLiteral("QToolBar { border: 0; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                       "stop:0 #ffffff, stop:1 #c8c8c8); }"));
    confirmButton = new QToolButton(toolBar);
    confirmButton->setObjectName(QStringLiteral("ToolButton1"));
    confirmButton->setIcon(QIcon(QStringLiteral(":/confirm.png")));
    confirmButton->setToolTip(QStringLiteral("Eingabe bestätigen"));
    confirmButton->setFixedSize(32, 32);
    // Clicking a tool button does not take keyboard focus, so typing goes on in the path field.
    confirmButton->setFocusPolicy(Qt::NoFocus);
    toolBar->addWidget(confirmButton);
    cancelButton = new QToolButton(toolBar);
    cancelButton->setObjectName(QStringLiteral("ToolButton2"));
    cancelButton->setIcon(QIcon(QStringLiteral(":/cancel.png")));
    cancelButton->setToolTip(QStringLiteral("Abbruch"));
    cancelButton->setFixedSize(32, 32);
    cancelButton->setFocusPolicy(Qt::NoFocus);
    toolBar->addWidget(cancelButton);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(0, 33, 433, 156);
    panel->setAutoFillBackground(true);
    QPalette black = panel->palette();
    black.setColor(QPalette::Window, Qt::black);
    panel->setPalette(black);

    requestLabel = new QLabel(panel);
    requestLabel->setObjectName(QStringLiteral("Label1"));
    requestLabel->setGeometry(15, 10, 403, 118);
    requestLabel->setWordWrap(true);
    requestLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    requestLabel->setFont(tahoma(11, true));
    requestLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    requestLabel->setText(Request);

    pathField = new QLineEdit(panel);
    pathField->setObjectName(QStringLiteral("Edit1"));
    pathField->setGeometry(15, 121, 331, 21);
    pathField->setFont(tahoma(11, true));

    browseButton = new QPushButton(QStringLiteral("Auswahl"), panel);
    browseButton->setObjectName(QStringLiteral("Button1"));
    browseButton->setGeometry(347, 119, 73, 25);
    browseButton->setFont(tahoma(11, true));
    // Enter in the field must not open the folder browser.
    browseButton->setAutoDefault(false);
    browseButton->setDefault(false);

    connect(confirmButton, &QToolButton::clicked, this,
            [this] { platform::guarded([this] { confirm(); }); });
    connect(cancelButton, &QToolButton::clicked, this,
            [this] { platform::guarded([this] { cancel(); }); });
    connect(browseButton, &QPushButton::clicked, this,
            [this] { platform::guarded([this] { browse(); }); });
}

void InstallPathDialog::setAnswererForTests(std::function<void(InstallPathDialog&)> answerer) {
    answerer_ = std::move(answerer);
}

void InstallPathDialog::setWhyAskedAgain(const QString& whyAgain) {
    // An empty reason restores the default request, so the same dialog can be asked again without
    // keeping the last refusal's words.
    requestLabel->setText(whyAgain.isEmpty() ? Request : whyAgain);
}

std::optional<QString> InstallPathDialog::ask() {
    // No show event happens on this path, so prefill is called here to clear an earlier answer and
    // load the registry path before the answerer acts.
    if (answerer_) {
        prefill();
        answerer_(*this);
        return answer_;
    }
    // The real showing's prefill comes from showEvent, and answer_ holds confirm's value once the
    // modal loop returns.
    exec();
    return answer_;
}

void InstallPathDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only program-driven showings are centred; a spontaneous one, such as a restore, keeps the
    // dialog where it is.
    if (!event->spontaneous())
        centreOnScreen(*this);
    platform::guarded([this] { prefill(); });
}

// Only the dialog's own buttons confirm, choose or cancel: Enter and Escape do nothing here.
void InstallPathDialog::keyPressEvent(QKeyEvent* event) {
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

void InstallPathDialog::prefill() {
    // Resetting here is what makes answer() empty until the player confirms during this showing.
    answer_.reset();
    pathField->setText(platform::readInstallPathFromRegistry());
}

void InstallPathDialog::browse() {
    QString path =
        browseForFolder(this, QStringLiteral("Wähle bitte dein UO-Installationsverzeichnis aus:"));
    // A cancelled browser leaves the field as it was.
    if (path.isEmpty())
        return;
    pathField->setText(platform::withTrailingSeparator(path));
}

void InstallPathDialog::confirm() {
    const QString text = pathField->text();
    // A field holding only blanks is ignored: the dialog stays open and the answer stays empty.
    if (trimBlanks(text).isEmpty())
        return;
    // chosenPath_ outlives later showings, while answer_ is cleared again by each prefill.
    chosenPath_ = platform::withTrailingSeparator(text);
    answer_ = chosenPath_;
    close();
}

void InstallPathDialog::cancel() {
    // The answer is left untouched, so ask() returns nothing after a cancel because prefill
    // already cleared it.
    close();
}

} // namespace ruz::app
