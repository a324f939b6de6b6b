// The settings dialog's form: its controls, its showing, and the buttons that close it.
#include "app/settings_dialog.h"

#include "app/fonts.h"
#include "app/settings_dialog_look.h"
#include "app/toolbar_icons.h"
#include "controls/number_field.h"
#include "controls/screen_centre.h"
#include "core/desktop_texts.h"
#include "core/folders.h"
#include "platform/error.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QShowEvent>
#include <QToolBar>
#include <QToolButton>

namespace ruz::app {

namespace {

// The dialog's texts.
const QString Caption = QStringLiteral("Optionen RUZivoduv");
// The toolbar buttons' tooltips; the check button's text is also its accessible name.
const QString HintConfirm = QStringLiteral("Eingabe bestätigen");
const QString HintCancel = QStringLiteral("Abbruch");
const QString HintCheckGameFiles = QStringLiteral("Spieldateien prüfen");
const QString NoteClient3D = QStringLiteral(
    "Bitte beachte, dass der 3D Client die Option der Passwortübergabe leider nicht unterstützt. "
    "Dort wird lediglich nur der Anmeldename übergeben. Das Passwort hingegen muss manuell "
    "eingegeben werden.");
const QString NoteProxy = QStringLiteral(
    "Achtung: Proxyeinstellungen werden wirklich nur dann benötigt, wenn bei dir ein Proxyserver "
    "für die Verbindung sorgt. Aber auch dies hängt von der Einstellung des Proxyservers ab und "
    "muß nicht unbedingt aktiviert sein. Die hier automatisch ausgelesenen Daten entsprechen "
    "deiner Browsereinstellung, können aber auch von den tatsächlich benötigten Werten abweichen "
    "und müssen dann manuell eingegeben werden.");
// Every control is placed by absolute geometry from these sizes, with no layout. The panel below
// the 33-pixel toolbar is 476 − 33 = 443 pixels high.
constexpr int ClientWidth = 463;
constexpr int ClientHeight = 476;
constexpr int ToolBarHeight = 33;

// Password fields show every character as '#'.
class HashPasswordStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Applied only to the two password fields; any other hint falls through to the base style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'#';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Every control uses 8-point Tahoma: bold for the labels, regular for the fields.
QFont tahoma(bool bold) {
    return tahomaPoints(8, bold);
}

} // namespace

SettingsDialog::SettingsDialog(const QString& starterDir, QWidget* parent)
    : QDialog(parent), starterDir_(starterDir),
      readers_(launch::InternetSettingsReaders::system()) {
    setWindowTitle(Caption);
    setModal(true);
    setFont(tahoma(false));
    setFixedSize(ClientWidth, ClientHeight);
    // Title and close button only, with no minimise or maximise, matching the fixed size.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    buildControls();
}

void SettingsDialog::buildControls() {
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("ToolBar1"));
    toolBar_->setGeometry(0, 0, ClientWidth, ToolBarHeight);
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(24, 24));
    toolBar_->setStyleSheet(QStringLiteral(
        "QToolBar { border: none; spacing: 0px; padding: 0px; background: qlineargradient("
        "x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #d4d0c8); }"));
    auto makeButton = [&](const QString& name, const QPixmap& picture, const QString& hint) {
        auto* button = new QToolButton(toolBar_);
        button->setObjectName(name);
        button->setIcon(QIcon(picture));
        button->setIconSize(QSize(24, 24));
        button->setFixedSize(32, 32);
        button->setToolTip(hint);
        button->setAutoRaise(true);
        // The toolbar buttons never take the focus, so a field being edited keeps its raw text.
        button->setFocusPolicy(Qt::NoFocus);
        toolBar_->addWidget(button);
        return button;
    };
    confirmButton_ = makeButton(QStringLiteral("ToolButton1"), confirmIcon(), HintConfirm);
    cancelButton_ = makeButton(QStringLiteral("ToolButton2"), cancelIcon(), HintCancel);
    // confirm and cancel guard themselves. The support and check buttons are guarded here, so a
    // failure there reaches the error box instead of escaping the slot.
    connect(confirmButton_, &QToolButton::clicked, this, [this] { confirm(); });
    connect(cancelButton_, &QToolButton::clicked, this, [this] { cancel(); });
    supportButton_ =
        makeButton(QStringLiteral("ToolButton3"), supportIcon(), desktop_text::SupportButtonHint);
    // The buttons show only icons, so the hint also serves as the name a screen reader speaks.
    supportButton_->setAccessibleName(desktop_text::SupportButtonHint);
    connect(supportButton_, &QToolButton::clicked, this,
            [this] { platform::guarded([this] { writeSupportBundle(); }); });
    checkButton_ = makeButton(QStringLiteral("ToolButton4"), checkIcon(), HintCheckGameFiles);
    checkButton_->setAccessibleName(HintCheckGameFiles);
    connect(checkButton_, &QToolButton::clicked, this,
            [this] { platform::guarded([this] { checkGameFiles(); }); });

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("Panel1"));
    panel_->setGeometry(0, ToolBarHeight, ClientWidth, ClientHeight - ToolBarHeight);
    panel_->setAutoFillBackground(true);
    QPalette panelPalette = panel_->palette();
    // Black panel behind white labels and yellow notes.
    panelPalette.setColor(QPalette::Window, Qt::black);
    panel_->setPalette(panelPalette);

    auto makeLabel = [&](const QString& name, const QString& text, const QRect& at, bool note) {
        auto* label = new QLabel(text, panel_);
        label->setObjectName(name);
        label->setGeometry(at);
        label->setFont(tahoma(true));
        QPalette palette = label->palette();
        // Notes are yellow, wrapped and top-aligned; field labels are white and centred vertically
        // in their 21-pixel row.
        palette.setColor(QPalette::WindowText, note ? QColor(Qt::yellow) : QColor(Qt::white));
        label->setPalette(palette);
        label->setWordWrap(note);
        label->setAlignment(Qt::AlignLeft | (note ? Qt::AlignTop : Qt::AlignVCenter));
        return label;
    };
    // The fields' column leaves room for the longest label in bold.
    constexpr int FieldX = 250, FieldWidth = 200;
    // One style object serves both password fields; as a child of the dialog it is deleted with
    // it.
    auto* hashStyle = new HashPasswordStyle();
    hashStyle->setParent(this);
    auto makeEdit = [&](const QString& name, int y, bool password) {
        auto* edit = new QLineEdit(panel_);
        edit->setObjectName(name);
        edit->setGeometry(FieldX, y, FieldWidth, 21);
        edit->setFont(tahoma(false));
        if (password) {
            edit->setStyle(hashStyle);
            edit->setEchoMode(QLineEdit::Password);
        }
        settings_dialog::setFieldColour(edit, settings_dialog::windowColour());
        return edit;
    };
    auto makeCheckBox = [&](const QString& name, int y) {
        auto* box = new QCheckBox(panel_);
        box->setObjectName(name);
        // Boxes sit two pixels below their label's row top, centring 17 pixels in a 21-pixel row
        // (128 + 2 = 130).
        box->setGeometry(FieldX, y, 17, 17);
        return box;
    };
    // labelWidth is 250 − 12 = 238, leaving a 4-pixel gap before the field column.
    const int labelX = 8, labelWidth = FieldX - 12, rowHeight = 21;

    // Rows step by 28 pixels: 72, 100, 128, and on the proxy side 288 through 400.
    makeLabel(QStringLiteral("Label4"), NoteClient3D, QRect(8, 8, 447, 56), true);
    makeLabel(QStringLiteral("Label1"), QStringLiteral("Theqm Anmeldename:"),
              QRect(labelX, 72, labelWidth, rowHeight), false);
    accountNameField_ = makeEdit(QStringLiteral("Edit1"), 72, false);
    makeLabel(QStringLiteral("Label2"), QStringLiteral("Theqm Passwort:"),
              QRect(labelX, 100, labelWidth, rowHeight), false);
    passwordField_ = makeEdit(QStringLiteral("Edit2"), 100, true);
    makeLabel(QStringLiteral("Label3"), QStringLiteral("RU-Zivoduv nach dem UOStart schließen:"),
              QRect(labelX, 128, labelWidth, rowHeight), false);
    closeAfterStartBox_ = makeCheckBox(QStringLiteral("CheckBox1"), 130);

    auto* bevel = new QFrame(panel_);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(8, 158, 447, 2);

    makeLabel(QStringLiteral("Label10"), NoteProxy, QRect(8, 168, 447, 112), true);
    makeLabel(QStringLiteral("Label9"), QStringLiteral("Proxyserver:"),
              QRect(labelX, 288, labelWidth, rowHeight), false);
    proxyBox_ = makeCheckBox(QStringLiteral("CheckBox2"), 290);
    makeLabel(QStringLiteral("Label5"), QStringLiteral("Proxyserver HostID:"),
              QRect(labelX, 316, labelWidth, rowHeight), false);
    proxyHostField_ = makeEdit(QStringLiteral("Edit5"), 316, false);
    makeLabel(QStringLiteral("Label6"), QStringLiteral("Proxyserver Port:"),
              QRect(labelX, 344, labelWidth, rowHeight), false);
    proxyPortField_ = new NumberField(panel_);
    proxyPortField_->setObjectName(QStringLiteral("NumberEdit5"));
    proxyPortField_->setGeometry(FieldX, 344, FieldWidth, 21);
    proxyPortField_->setFont(tahoma(false));
    proxyPortField_->setEntryRequired(NumberKind::Word);
    proxyPortField_->setDisplayFormat(QStringLiteral("0"));
    // Five characters hold any port up to 65535.
    proxyPortField_->setMaxLength(5);
    proxyPortField_->setValue(0);
    makeLabel(QStringLiteral("Label7"), QStringLiteral("Proxyserver Benutzer:"),
              QRect(labelX, 372, labelWidth, rowHeight), false);
    proxyUserField_ = makeEdit(QStringLiteral("Edit3"), 372, false);
    makeLabel(QStringLiteral("Label8"), QStringLiteral("Proxyserver Passwort:"),
              QRect(labelX, 400, labelWidth, rowHeight), false);
    proxyPasswordField_ = makeEdit(QStringLiteral("Edit4"), 400, true);

    // The host field comes last in the tab order although it stands above the port field.
    QWidget::setTabOrder(accountNameField_, passwordField_);
    QWidget::setTabOrder(passwordField_, closeAfterStartBox_);
    QWidget::setTabOrder(closeAfterStartBox_, proxyBox_);
    QWidget::setTabOrder(proxyBox_, proxyPortField_);
    QWidget::setTabOrder(proxyPortField_, proxyUserField_);
    QWidget::setTabOrder(proxyUserField_, proxyPasswordField_);
    QWidget::setTabOrder(proxyPasswordField_, proxyHostField_);

    // Before the first refill the box is unchecked, so the host shows NoProxyHost and the proxy
    // fields start disabled.
    proxyHostField_->setText(settings_dialog::NoProxyHost);
    setProxyFieldsEnabled(false);
    // Connected last, so building the controls never runs the toggle. toggled also fires on
    // changes made in code, but setProxyBox blocks it and calls proxyToggled directly.
    connect(proxyBox_, &QCheckBox::toggled, this,
            [this](bool) { platform::guarded([this] { proxyToggled(); }); });
}

void SettingsDialog::showEvent(QShowEvent* event) {
    // The base class handles the event first.
    QDialog::showEvent(event);
    // Only a show by the program, not the window coming back from the task bar.
    if (!event->spontaneous()) {
        // The dialog is centred again on every programmatic show, before refilling.
        centreOnScreen(*this);
        refill();
    }
}

void SettingsDialog::refill() {
    try {
        // The catch-all takes the toggle's failures from setProxyBox as well as errors from
        // reading the file.
        fillFromSettingsFile();
    } catch (...) {
        // A damaged file or a failing proxy toggle: the controls filled so far stay.
    }
    // The focus moves even when the filling stopped early.
    accountNameField_->setFocus();
}

void SettingsDialog::confirm() {
    // If saveSettings throws, accept is never reached: the error box reports it and the dialog
    // stays open.
    platform::guarded([this] {
        saveSettings();
        accept();
    });
}

void SettingsDialog::checkGameFiles() {
    // What the player typed is kept as the confirm button keeps it; when it cannot be written, the
    // error box says so and the dialog stays open. Closed before the check: it runs in the main
    // window, once the dialog's own loop has ended.
    saveSettings();
    // saveSettings has to succeed first; its exception skips both accept and the signal.
    accept();
    // Emitted after accept, so receivers find the dialog already closed.
    emit gameFilesCheckRequested();
}

void SettingsDialog::cancel() {
    // Closes with a rejected result; nothing is read from the fields or written.
    platform::guarded([this] { reject(); });
}

} // namespace ruz::app
