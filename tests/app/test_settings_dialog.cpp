/*
 * Checks the launcher's settings dialog: its look, its centring and tab order, how each showing
 * fills the controls from Optionen.dat in the launcher folder, how ticking the proxy box reads the
 * system proxy from a Wine prefix's registry, and what the confirm, cancel and check buttons write
 * or signal. The fixture points WINEPREFIX at a temporary prefix and clears http_proxy. It also
 * replaces the error reporter, so error boxes become entries in a list the tests inspect. Controls
 * are found by object name, so renaming a widget breaks these checks.
 */
#include "app/settings_dialog.h"
#include "controls/number_field.h"
#include "launch/scrambling.h"
#include "platform/error.h"
#include "platform/textfile.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace ruz::app;
using namespace ruz::launch;
using ruz::NumberField;
using ruz::test::dataPath;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

// Base colour the proxy fields carry in the Disabled colour group while the proxy box is unticked.
const QColor Silver(0xC0, 0xC0, 0xC0);

// The dialog in a temporary launcher folder, with a Wine prefix whose registry holds the system's
// proxy settings.
class SettingsDialogTest : public ::testing::Test {
protected:
    // The environment, the registry file and the reporter are set before the dialog is built, so
    // anything the dialog reads at construction already sees the temporary prefix and the
    // capturing reporter.
    void SetUp() override {
        ASSERT_TRUE(launcherDir.isValid() && prefixDir.isValid());
        // Both old values are kept so TearDown can put the runner's environment back.
        oldPrefix = qgetenv("WINEPREFIX");
        oldProxy = qgetenv("http_proxy");
        qputenv("WINEPREFIX", QFile::encodeName(prefixDir.path()));
        qunsetenv("http_proxy");
        // The fixture registry must hold the exact ProxyEnable and ProxyServer lines that
        // setSystemProxy replaces; if those lines change, the replacements silently do nothing.
        setUserReg(QString::fromUtf8(readBytes(dataPath("launch/wineprefix/user.reg"))));
        // The previous reporter is kept so TearDown can reinstall it; the new one captures this,
        // so it must not outlive the fixture.
        previousReporter = ruz::platform::setErrorReporter(
            [this](const QString& message) { errorBoxes.append(message); });
        dialog = std::make_unique<SettingsDialog>(starterDir());
    }
    void TearDown() override {
        // The dialog goes first, while the capturing reporter and the temporary prefix are still
        // in place.
        dialog.reset();
        ruz::platform::setErrorReporter(previousReporter);
        qputenv("WINEPREFIX", oldPrefix);
        // qgetenv gives a null array for an unset variable, which tells "unset" apart from "set to
        // empty".
        if (oldProxy.isNull())
            qunsetenv("http_proxy");
        else
            qputenv("http_proxy", oldProxy);
    }

    // The trailing slash matters: settingsPath appends the file name directly.
    QString starterDir() const { return launcherDir.path() + "/"; }
    QString settingsPath() const { return starterDir() + "Optionen.dat"; }

    void setUserReg(const QString& text) {
        writeBytes(prefixDir.filePath("user.reg"), text.toUtf8());
    }
    // The fixture registry with other proxy values; an empty text drops that value.
    void setSystemProxy(const QString& enableValue, const QString& serverValue) {
        // For example, an empty enableValue removes the ProxyEnable line, and a serverValue of
        // "\"proxy\"" turns the server into one without a colon.
        QString reg = QString::fromUtf8(readBytes(dataPath("launch/wineprefix/user.reg")));
        reg.replace("\"ProxyEnable\"=dword:00000001\n",
                    enableValue.isEmpty() ? QString() : "\"ProxyEnable\"=" + enableValue + "\n");
        reg.replace("\"ProxyServer\"=\"proxy:8080\"\n",
                    serverValue.isEmpty() ? QString() : "\"ProxyServer\"=" + serverValue + "\n");
        setUserReg(reg);
    }

    // Shows the dialog as the settings button does and waits until it has the keyboard. The
    // offscreen platform keeps a hidden window as its focus window and then reports no new
    // activation when it is shown again, so the application is told directly.
    void showDialog() {
        // The loop both forces activation and waits for a focus widget, because the tests check
        // which control holds the focus right after a show.
        dialog->show();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            if (!dialog->isActiveWindow())
                QApplication::setActiveWindow(dialog.get());
            return dialog->isActiveWindow() && QApplication::focusWidget() != nullptr;
        }));
    }

    template <class T> T* child(const char* name) const {
        T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
        // EXPECT_NE only records the failure and still returns nullptr, so callers that go on to
        // dereference the result check it with ASSERT_NE first.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* edit(const char* name) const { return child<QLineEdit>(name); }
    NumberField* port() const { return child<NumberField>("NumberEdit5"); }
    QCheckBox* box(const char* name) const { return child<QCheckBox>(name); }

    // The host, port, user and password fields, which the proxy box enables and disables together.
    QStringList proxyFieldNames() const { return {"Edit5", "NumberEdit5", "Edit3", "Edit4"}; }
    QWidget* field(const QString& name) const { return dialog->findChild<QWidget*>(name); }
    void expectProxyFields(bool enabled) const {
        for (const QString& name : proxyFieldNames()) {
            QWidget* w = field(name);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->isEnabled(), enabled) << name.toStdString();
            // An enabled field must show the application's normal Base colour in the Active group,
            // and a disabled one Silver in the Disabled group. Both the state and the colour are
            // checked.
            const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
            const QColor expected =
                enabled ? QApplication::palette().color(QPalette::Base) : Silver;
            EXPECT_EQ(w->palette().color(group, QPalette::Base), expected) << name.toStdString();
        }
    }

    QTemporaryDir launcherDir;
    QTemporaryDir prefixDir;
    QByteArray oldPrefix, oldProxy;
    // One entry for each error box the dialog would have shown, in order.
    QStringList errorBoxes;
    ruz::platform::ErrorReporter previousReporter;
    std::unique_ptr<SettingsDialog> dialog;
};

} // namespace

// The window title, size and modality, followed by each button's and label's appearance.
TEST_F(SettingsDialogTest, LooksAsThePlayerKnowsIt) {
    EXPECT_EQ(dialog->windowTitle(), "Optionen RUZivoduv");
    EXPECT_EQ(dialog->size(), QSize(463, 476));
    EXPECT_TRUE(dialog->isModal());

    struct Button {
        const char* name;
        const char* hint;
    } buttons[] = {{"ToolButton1", "Eingabe bestätigen"},
                   {"ToolButton2", "Abbruch"},
                   {"ToolButton4", "Spieldateien prüfen"}};
    for (const Button& b : buttons) {
        QToolButton* button = child<QToolButton>(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->size(), QSize(32, 32));
        EXPECT_EQ(button->iconSize(), QSize(24, 24));
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(b.hint));
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        // Each of the three buttons must have an icon; the pixel checks below tell the icons apart
        // by colour.
        EXPECT_FALSE(button->icon().isNull());
    }
    // Confirm is a green disc with a white tick, cancel a red one.
    const QImage confirm = child<QToolButton>("ToolButton1")->icon().pixmap(24, 24).toImage();
    const QImage cancel = child<QToolButton>("ToolButton2")->icon().pixmap(24, 24).toImage();
    // Sampled at the same point in both icons, the dominant channel must beat the other one by
    // more than 60.
    EXPECT_GT(confirm.pixelColor(5, 18).green(), confirm.pixelColor(5, 18).red() + 60);
    EXPECT_GT(cancel.pixelColor(5, 18).red(), cancel.pixelColor(5, 18).green() + 60);
    EXPECT_EQ(confirm.pixelColor(10, 16), QColor(Qt::white));

    struct Label {
        const char* name;
        const char* text; // beginning of the text
        bool note;
    } labels[] = {
        {"Label4", "Bitte beachte, dass der 3D Client die Option der Passwortübergabe", true},
        {"Label1", "Theqm Anmeldename:", false},
        {"Label2", "Theqm Passwort:", false},
        {"Label3", "RU-Zivoduv nach dem UOStart schließen:", false},
        {"Label10", "Achtung: Proxyeinstellungen werden wirklich nur dann benötigt", true},
        {"Label9", "Proxyserver:", false},
        {"Label5", "Proxyserver HostID:", false},
        {"Label6", "Proxyserver Port:", false},
        {"Label7", "Proxyserver Benutzer:", false},
        {"Label8", "Proxyserver Passwort:", false},
    };
    // Every label is bold. Notes are word-wrapped and yellow; field captions are unwrapped and
    // white.
    for (const Label& l : labels) {
        QLabel* label = child<QLabel>(l.name);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().startsWith(QString::fromUtf8(l.text))) << l.name;
        EXPECT_TRUE(label->font().bold()) << l.name;
        EXPECT_EQ(label->wordWrap(), l.note) << l.name;
        EXPECT_EQ(label->palette().color(QPalette::WindowText),
                  l.note ? QColor(Qt::yellow) : QColor(Qt::white))
            << l.name;
    }
    EXPECT_TRUE(
        child<QLabel>("Label10")->text().endsWith("müssen dann manuell eingegeben werden."));
    EXPECT_EQ(child<QWidget>("Panel1")->palette().color(QPalette::Window), QColor(Qt::black));

    // Both password fields show '#' for every character.
    for (const char* name : {"Edit2", "Edit4"}) {
        QLineEdit* e = edit(name);
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
        // The style hint is asked of the edit itself, so a style set on the dialog or the edit
        // decides the character.
        EXPECT_EQ(e->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, e), '#');
    }
    // The port field takes word-sized numbers of at most five digits and starts at zero before any
    // show.
    EXPECT_EQ(port()->entryRequired(), ruz::NumberKind::Word);
    EXPECT_EQ(port()->displayFormat(), "0");
    EXPECT_EQ(port()->maxLength(), 5);
    EXPECT_EQ(port()->value(), 0);
    // The proxy fields start disabled before the first show.
    expectProxyFields(false);
    EXPECT_FALSE(box("CheckBox1")->isChecked());
    EXPECT_FALSE(box("CheckBox2")->isChecked());
}

TEST_F(SettingsDialogTest, OpensCentredOnTheScreenAtEveryShowing) {
    // The owner covers only a corner of the screen, so a centred dialog shows it is centred on the
    // screen, not on its owner.
    QWidget owner;
    owner.setGeometry(0, 0, 300, 200);
    owner.show();
    SettingsDialog owned(launcherDir.path() + "/", &owner);
    for (int showing = 0; showing < 2; ++showing) {
        owned.show();
        EXPECT_EQ(owned.geometry().center(), owned.screen()->availableGeometry().center());
        // Moving the dialog away before hiding proves that the next showing centres it again
        // rather than keeping the old position.
        owned.move(5, 5);
        owned.hide();
    }
}

TEST_F(SettingsDialogTest, TabOrderPutsTheHostFieldLast) {
    showDialog();
    // Disabled widgets take no Tab focus, so the proxy box is ticked first to bring all four proxy
    // fields into the chain.
    box("CheckBox2")->setChecked(true); // enables the proxy fields
    ASSERT_EQ(QApplication::focusWidget(), edit("Edit1"));
    // Starting from Edit1, eight presses wrap round to Edit1 again, with the host field Edit5 just
    // before the wrap.
    const QStringList expected = {"Edit2", "CheckBox1", "CheckBox2", "NumberEdit5",
                                  "Edit3", "Edit4",     "Edit5",     "Edit1"};
    for (const QString& name : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), name);
    }
}

TEST_F(SettingsDialogTest, ShowWithoutSettingsFileGivesTheDefaults) {
    // Values edited before the show must be replaced by the defaults when no settings file exists.
    edit("Edit1")->setText("alt");
    edit("Edit3")->setText("alt");
    box("CheckBox1")->setChecked(true);
    showDialog();
    EXPECT_EQ(edit("Edit1")->text(), "");
    EXPECT_EQ(edit("Edit2")->text(), "");
    EXPECT_FALSE(box("CheckBox1")->isChecked());
    EXPECT_FALSE(box("CheckBox2")->isChecked());
    EXPECT_EQ(edit("Edit5")->text(), "0.0.0.0");
    EXPECT_EQ(port()->value(), 0);
    EXPECT_EQ(edit("Edit3")->text(), "");
    EXPECT_EQ(edit("Edit4")->text(), "");
    expectProxyFields(false);
    EXPECT_EQ(QApplication::focusWidget(), edit("Edit1"));
    // Showing alone never creates the settings file.
    EXPECT_FALSE(QFile::exists(settingsPath()));
}

TEST_F(SettingsDialogTest, ShowFillsTheControlsFromTheFileOverTheSystemProxy) {
    QFile::copy(dataPath("launch/Optionen.dat"), settingsPath());
    showDialog();
    EXPECT_EQ(edit("Edit1")->text(), "Spieler Eins");
    EXPECT_EQ(edit("Edit2")->text(), "geheim");
    EXPECT_TRUE(box("CheckBox1")->isChecked());
    EXPECT_TRUE(box("CheckBox2")->isChecked());
    // The system says proxy:8080; the stored values win.
    EXPECT_EQ(edit("Edit5")->text(), "proxy.intern");
    EXPECT_EQ(port()->value(), 3128);
    // The port's text uses the "0" display format, so the stored number appears as plain digits.
    EXPECT_EQ(port()->text(), "3128");
    EXPECT_EQ(edit("Edit3")->text(), "anna");
    EXPECT_EQ(edit("Edit4")->text(), "p#ss");
    expectProxyFields(true);
    EXPECT_EQ(QApplication::focusWidget(), edit("Edit1"));
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(SettingsDialogTest, ASecondShowDoesNotAskTheSystemAgain) {
    int asked = 0;
    // The two injected readers stand in for the registry: the first gives the enable flag and
    // counts its calls, the second gives the server.
    dialog->setInternetSettingsReaders({[&] {
                                            ++asked;
                                            return 1;
                                        },
                                        [] { return QString("proxy:8080"); }});
    QFile::copy(dataPath("launch/Optionen.dat"), settingsPath());
    showDialog();
    EXPECT_EQ(asked, 1);
    dialog->hide();
    edit("Edit3")->setText("geändert");
    showDialog();
    // The second show still refills the controls from the file, as the user field shows, but
    // leaves the system unasked.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(edit("Edit3")->text(), "anna");
    expectProxyFields(true);
}

TEST_F(SettingsDialogTest, TickingTheProxyBoxTakesTheSystemProxy) {
    struct Case {
        const char* what;
        QString enable, server;
        QString host;
        int port;
    } cases[] = {
        {"proxy on", "dword:00000001", "\"proxy:8080\"", "proxy", 8080},
        {"proxy off", "dword:00000000", "\"proxy:8080\"", "0.0.0.0", 0},
        {"another flag", "dword:00000002", "\"proxy:8080\"", "0.0.0.0", 0},
        {"on without a server", "dword:00000001", "", "", 0},
    };
    showDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The registry is rewritten before each case, and each tick reads it afresh.
        setSystemProxy(c.enable, c.server);
        // Unticks first so that the click below is always a tick.
        if (box("CheckBox2")->isChecked())
            QTest::mouseClick(box("CheckBox2"), Qt::LeftButton);
        // User and password are typed before the tick and must survive it, whatever the system
        // says.
        edit("Edit3")->setText("benutzer");
        edit("Edit4")->setText("kennwort");
        QTest::mouseClick(box("CheckBox2"), Qt::LeftButton);
        ASSERT_TRUE(box("CheckBox2")->isChecked());
        if (QString(c.what) == "on without a server") {
            // "" has no colon and is no number: the error box, fields already enabled.
            EXPECT_EQ(errorBoxes.size(), 1);
            errorBoxes.clear();
        } else {
            EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();
            // In the error case the port is not checked.
            EXPECT_EQ(port()->value(), c.port);
        }
        EXPECT_EQ(edit("Edit5")->text(), c.host);
        EXPECT_EQ(edit("Edit3")->text(), "benutzer");
        EXPECT_EQ(edit("Edit4")->text(), "kennwort");
        expectProxyFields(true);
    }
}

TEST_F(SettingsDialogTest, WithoutTheRegistryKeyTheProxyCountsAsOff) {
    // A registry without the Internet Settings key: the toggle treats the proxy as off and shows
    // no error.
    setUserReg("WINE REGISTRY Version 2\n\n[Software\\\\Wine] 1700000000\n\"Version\"=\"win10\"\n");
    showDialog();
    QTest::mouseClick(box("CheckBox2"), Qt::LeftButton);
    EXPECT_TRUE(errorBoxes.isEmpty());
    EXPECT_EQ(edit("Edit5")->text(), "0.0.0.0");
    EXPECT_EQ(port()->value(), 0);
    expectProxyFields(true);
}

TEST_F(SettingsDialogTest, ToggleFailuresAfterAClickReachTheErrorBox) {
    struct Case {
        const char* what;
        QString enable, server;
        // Where the toggle stops decides the host. With no colon, the host is already cleared.
        // With "http=proxy:80;https=proxy:443", splitting at the first colon leaves "http=proxy",
        // and the rest is no port number. A missing or non-DWORD flag fails before the host is
        // touched, so "vorher" stays.
        QString host; // Edit5 when the toggle stopped
    } cases[] = {
        {"no colon", "dword:00000001", "\"proxy\"", ""},
        {"per protocol", "dword:00000001", "\"http=proxy:80;https=proxy:443\"", "http=proxy"},
        {"flag missing", "", "\"proxy:8080\"", "vorher"},
        {"flag not a DWORD", "\"1\"", "\"proxy:8080\"", "vorher"},
    };
    showDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setSystemProxy(c.enable, c.server);
        if (box("CheckBox2")->isChecked())
            QTest::mouseClick(box("CheckBox2"), Qt::LeftButton);
        // A marker value that shows whether the toggle reached the host before it failed.
        edit("Edit5")->setText("vorher");
        errorBoxes.clear();
        QTest::mouseClick(box("CheckBox2"), Qt::LeftButton);
        EXPECT_EQ(errorBoxes.size(), 1);
        EXPECT_TRUE(box("CheckBox2")->isChecked());
        EXPECT_EQ(edit("Edit5")->text(), c.host);
        expectProxyFields(true);
    }
}

TEST_F(SettingsDialogTest, SettingTheBoxInCodeTogglesLikeAClick) {
    setSystemProxy("dword:00000001", "\"cache.lan:3128\"");
    // setChecked in code runs the same toggle as a click, filling host and port from the registry.
    box("CheckBox2")->setChecked(true);
    EXPECT_EQ(edit("Edit5")->text(), "cache.lan");
    EXPECT_EQ(port()->value(), 3128);
    expectProxyFields(true);

    // Setting the same state again does not run the toggle.
    edit("Edit5")->setText("von Hand");
    box("CheckBox2")->setChecked(true);
    EXPECT_EQ(edit("Edit5")->text(), "von Hand");

    edit("Edit3")->setText("benutzer");
    edit("Edit4")->setText("kennwort");
    box("CheckBox2")->setChecked(false);
    EXPECT_EQ(edit("Edit5")->text(), "0.0.0.0");
    EXPECT_EQ(port()->value(), 0);
    EXPECT_EQ(edit("Edit3")->text(), "");
    EXPECT_EQ(edit("Edit4")->text(), "");
    expectProxyFields(false);

    // A failure from code goes to the error box too.
    setSystemProxy("dword:00000001", "\"proxy\"");
    box("CheckBox2")->setChecked(true);
    EXPECT_EQ(errorBoxes.size(), 1);
}

TEST_F(SettingsDialogTest, ConfirmWritesExactlyEightLines) {
    showDialog();
    // The name is typed with surrounding blanks; the file gets it trimmed.
    QTest::keyClicks(edit("Edit1"), "  Spieler Eins ");
    edit("Edit2")->setText("\t geheim  ");
    QTest::mouseClick(box("CheckBox1"), Qt::LeftButton);
    // The system proxy is turned off, so the tick only enables the fields, and the values typed
    // next are the ones stored.
    setSystemProxy("dword:00000000", "\"\"");
    QTest::mouseClick(box("CheckBox2"), Qt::LeftButton);
    edit("Edit5")->setText(" proxy.intern ");
    edit("Edit3")->setText(" anna ");
    edit("Edit4")->setText("p#ss ");
    // Digits typed into the port field are taken as they stand when confirm follows at once.
    port()->setFocus();
    port()->selectAll();
    QTest::keyClicks(port(), "3128");
    QTest::mouseClick(child<QToolButton>("ToolButton1"), Qt::LeftButton);

    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();
    // The file has eight CRLF lines: trimmed name, scrambled password, the two boxes as "1", then
    // host, port, user and password exactly as typed, blanks included.
    EXPECT_EQ(readBytes(settingsPath()),
              QByteArray("Spieler Eins\r\ntv{vz~\r\n1\r\n1\r\n proxy.intern \r\n3128\r\n anna "
                         "\r\np#ss \r\n"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The written file may be read and written only by its owner.
    EXPECT_EQ(QFile::permissions(settingsPath()),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // The next show gives the password back without its blanks.
    showDialog();
    EXPECT_EQ(edit("Edit2")->text(), "geheim");
    EXPECT_EQ(edit("Edit1")->text(), "Spieler Eins");
    EXPECT_EQ(port()->value(), 3128);
}

TEST_F(SettingsDialogTest, UntickedProxyIsStoredAsNoProxy) {
    QFile::copy(dataPath("launch/Optionen.dat"), settingsPath());
    // QFile::copy keeps the source's permissions, so the copy is made writable before confirm
    // rewrites it.
    QFile::setPermissions(settingsPath(), QFile::ReadOwner | QFile::WriteOwner);
    showDialog();
    QTest::mouseClick(box("CheckBox2"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>("ToolButton1"), Qt::LeftButton);
    EXPECT_EQ(readBytes(settingsPath()),
              QByteArray("Spieler Eins\r\ntv{vz~\r\n1\r\n0\r\n0.0.0.0\r\n0\r\n\r\n\r\n"));
}

TEST_F(SettingsDialogTest, ErasedPortDigitsAreStoredEmptyAndTheNextShowStopsThere) {
    QFile::copy(dataPath("launch/Optionen.dat"), settingsPath());
    QFile::setPermissions(settingsPath(), QFile::ReadOwner | QFile::WriteOwner);
    showDialog();
    port()->setFocus();
    port()->selectAll();
    // Backspace over the selected digits leaves the field empty, and confirm writes an empty sixth
    // line.
    QTest::keyClick(port(), Qt::Key_Backspace);
    QTest::mouseClick(child<QToolButton>("ToolButton1"), Qt::LeftButton);
    const QStringList lines =
        ruz::platform::splitLines(ruz::platform::fromAnsi(readBytes(settingsPath())));
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[5], "");

    // Showing it again fills up to the port and leaves user and password as they were.
    edit("Edit3")->setText("vorher");
    edit("Edit4")->setText("vorher");
    edit("Edit5")->setText("vorher");
    showDialog();
    EXPECT_EQ(edit("Edit1")->text(), "Spieler Eins");
    EXPECT_TRUE(box("CheckBox2")->isChecked());
    // The show fills host and the box, then stops at the empty port line, so user and password
    // keep the markers.
    EXPECT_EQ(edit("Edit5")->text(), "proxy.intern");
    EXPECT_EQ(edit("Edit3")->text(), "vorher");
    EXPECT_EQ(edit("Edit4")->text(), "vorher");
    EXPECT_EQ(QApplication::focusWidget(), edit("Edit1"));
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(SettingsDialogTest, DamagedFilesFillWhatTheyCan) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString edit1, edit2;
        bool box1;
        QString edit5, edit3;
    } cases[] = {
        {"empty", "", "vorher", "vorher", false, "vorher", "vorher"},
        {"one line", "name\r\n", "name", "vorher", false, "vorher", "vorher"},
        {"three lines", "name\r\ntv{vz~\r\n1\r\n", "name", "geheim", true, "vorher", "vorher"},
        {"port no number", "name\r\ntv{vz~\r\n1\r\n0\r\nhost\r\nacht\r\nu\r\np\r\n", "name",
         "geheim", true, "host", "vorher"},
        {"seven lines", "name\r\ntv{vz~\r\n0\r\n0\r\nhost\r\n80\r\nu\r\n", "name", "geheim", false,
         "host", "u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(settingsPath(), c.bytes);
        // Hiding first makes the next showDialog a fresh show that reads the newly written file.
        dialog->hide();
        for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit5"})
            edit(name)->setText("vorher");
        // The box is reset each round so that a "1" in the file shows as a change.
        box("CheckBox1")->setChecked(false);
        showDialog();
        EXPECT_EQ(edit("Edit1")->text(), c.edit1);
        EXPECT_EQ(edit("Edit2")->text(), c.edit2);
        EXPECT_EQ(box("CheckBox1")->isChecked(), c.box1);
        EXPECT_EQ(edit("Edit5")->text(), c.edit5);
        EXPECT_EQ(edit("Edit3")->text(), c.edit3);
        EXPECT_EQ(QApplication::focusWidget(), edit("Edit1"));
        EXPECT_TRUE(errorBoxes.isEmpty());
    }
}

TEST_F(SettingsDialogTest, AToggleFailureInsideTheShowIsSwallowed) {
    // The stored file ticks the proxy box, which runs the toggle inside the show, and the missing
    // flag makes that toggle fail.
    setSystemProxy("", "\"proxy:8080\""); // ProxyEnable missing: the toggle throws
    QFile::copy(dataPath("launch/Optionen.dat"), settingsPath());
    edit("Edit5")->setText("vorher");
    showDialog();
    // Inside a show the failure raises no error box, yet the box stays ticked and the fields
    // enabled.
    EXPECT_TRUE(errorBoxes.isEmpty());
    EXPECT_TRUE(box("CheckBox2")->isChecked());
    expectProxyFields(true);
    EXPECT_EQ(edit("Edit5")->text(), "vorher"); // the filling stopped with the toggle
    EXPECT_EQ(QApplication::focusWidget(), edit("Edit1"));
}

TEST_F(SettingsDialogTest, CancelWritesNothingAndKeepsTheEdits) {
    showDialog();
    edit("Edit1")->setText("neu");
    QTest::mouseClick(child<QToolButton>("ToolButton2"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(QFile::exists(settingsPath()));
    // Cancel closes without writing and without resetting the controls.
    EXPECT_EQ(edit("Edit1")->text(), "neu");

    QFile::copy(dataPath("launch/Optionen.dat"), settingsPath());
    const QByteArray before = readBytes(settingsPath());
    showDialog();
    edit("Edit1")->setText("anders");
    QTest::mouseClick(child<QToolButton>("ToolButton2"), Qt::LeftButton);
    EXPECT_EQ(readBytes(settingsPath()), before);
    // The launcher folder holds only the original file afterwards, so cancel leaves no other file
    // behind.
    EXPECT_EQ(QDir(launcherDir.path()).entryList(QDir::Files), QStringList{"Optionen.dat"});
}

// "Spieldateien prüfen" keeps what the player typed as the confirm button does, closes the dialog
// and asks for the check once.
TEST_F(SettingsDialogTest, TheCheckButtonKeepsWhatWasTypedAndAsksForTheCheck) {
    int asked = 0;
    // The signal is counted rather than acted on, so only the request itself is seen.
    QObject::connect(dialog.get(), &SettingsDialog::gameFilesCheckRequested, dialog.get(),
                     [&] { ++asked; });
    showDialog();
    QTest::keyClicks(edit("Edit1"), "neu");
    QTest::keyClicks(edit("Edit2"), " geheim ");
    QTest::mouseClick(child<QToolButton>("ToolButton4"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(asked, 1);
    // As with confirm, the password is trimmed before scrambling, and the unticked proxy is stored
    // as no proxy.
    EXPECT_EQ(readBytes(settingsPath()), "neu\r\n" +
                                             ruz::launch::scramblePassword("geheim").toLatin1() +
                                             "\r\n0\r\n0\r\n0.0.0.0\r\n0\r\n\r\n\r\n");
    EXPECT_TRUE(errorBoxes.isEmpty());
    // An amber disc, told apart from the others by its colour.
    const QImage check = child<QToolButton>("ToolButton4")->icon().pixmap(24, 24).toImage();
    // At the same sample point as the other icons, red beats blue by more than 60.
    EXPECT_GT(check.pixelColor(5, 18).red(), check.pixelColor(5, 18).blue() + 60);
}

// When what was typed cannot be kept, the error box says so and the check waits: the dialog stays
// open for the player to mend the folder or cancel.
TEST_F(SettingsDialogTest, TheCheckButtonAsksForNothingWhenTheSettingsCannotBeKept) {
    int asked = 0;
    QObject::connect(dialog.get(), &SettingsDialog::gameFilesCheckRequested, dialog.get(),
                     [&] { ++asked; });
    // A starter folder that does not exist, so writing the settings file fails.
    dialog->setStarterDir(launcherDir.filePath("fehlt") + "/");
    showDialog();
    edit("Edit1")->setText("neu");
    QTest::mouseClick(child<QToolButton>("ToolButton4"), Qt::LeftButton);
    EXPECT_EQ(errorBoxes.size(), 1);
    EXPECT_TRUE(dialog->isVisible());
    // A failed write stops the button before it emits the request.
    EXPECT_EQ(asked, 0);
}

TEST_F(SettingsDialogTest, AFileThatCannotBeWrittenKeepsTheDialogOpen) {
    // The missing folder makes the confirm write fail, and the dialog stays open instead of being
    // accepted.
    dialog->setStarterDir(launcherDir.filePath("fehlt") + "/");
    showDialog();
    edit("Edit1")->setText("neu");
    QTest::mouseClick(child<QToolButton>("ToolButton1"), Qt::LeftButton);
    EXPECT_EQ(errorBoxes.size(), 1);
    EXPECT_TRUE(dialog->isVisible());
}
