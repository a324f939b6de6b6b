// The settings dialog's third button, "Support-Paket erstellen": the bundle goes to the player's
// desktop folder (beside the launcher when there is none), and a message names it.
#include "launcher_fixture.h"

#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ruz;
using namespace ruz::test;

namespace {

// The temporary home holds the desktop folder the bundle may go to.
struct SupportButton {
    QTemporaryDir home;
    // Read when the member is initialised, before the constructor body replaces HOME.
    QByteArray previousHome = qgetenv("HOME");
    std::unique_ptr<LauncherFixture> f;
    QStringList messages;

    SupportButton() {
        setenv("HOME", home.path().toUtf8().constData(), 1);
        // Nothing answers on port 1 of loopback: the comparison with the shard says so.
        f = std::make_unique<LauncherFixture>(QStringList{QStringLiteral("http://127.0.0.1:1/")});
        f->installGame();
        f->window->gameLaunch().offer(GameFolder(f->gameFolder()), false);
        // An error log entry, so the bundle has an Errorlog.dat to pack.
        writeBytes(f->launcherFile("Errorlog.dat"), "01.01.2026, 10:00:00 ein Fehler\r\n");
        // Messages go to the list instead of a message box.
        f->launcher->settingsDialog().setMessageShower(
            [this](const QString& m) { messages.append(m); });
    }
    ~SupportButton() {
        // The launcher goes before HOME is restored.
        f.reset();
        setenv("HOME", previousHome.constData(), 1);
    }

    QToolButton* button() {
        return f->launcher->settingsDialog().findChild<QToolButton*>(QStringLiteral("ToolButton3"));
    }

    // The path the message names.
    QString writtenPath() const {
        // Gives an empty path unless exactly one message was shown; the path is the message's
        // second line.
        if (messages.size() != 1)
            return {};
        return messages[0].section(u'\n', 1, 1);
    }
};

TEST(SupportButton, SitsBesideTheTwoButtonsWithItsToolTip) {
    SupportButton s;
    QToolButton* support = s.button();
    ASSERT_NE(support, nullptr);
    auto* confirm =
        s.f->launcher->settingsDialog().findChild<QToolButton*>(QStringLiteral("ToolButton1"));
    EXPECT_EQ(support->toolTip(), QStringLiteral("Support-Paket erstellen"));
    // The support button has the confirm button's size.
    EXPECT_EQ(support->size(), confirm->size());
    EXPECT_EQ(support->focusPolicy(), Qt::NoFocus);
}

TEST(SupportButton, WritesTheBundleToTheDesktopFolderAndNamesIt) {
    SupportButton s;
    // A Desktop folder in the temporary home is what makes the bundle go there.
    ASSERT_TRUE(QDir(s.home.path()).mkpath(QStringLiteral("Desktop")));
    QTest::mouseClick(s.button(), Qt::LeftButton);
    ASSERT_EQ(s.messages.size(), 1);
    EXPECT_TRUE(s.messages[0].startsWith(QStringLiteral("Das Support-Paket wurde gespeichert:\n")));
    const QString path = s.writtenPath();
    EXPECT_TRUE(path.startsWith(s.home.path() + QStringLiteral("/Desktop/RU-Zivoduv-Support-")))
        << path.toStdString();
    const ProgramRun listing = runProgram(QStringLiteral("unzip"), {QStringLiteral("-l"), path});
    EXPECT_EQ(listing.exitCode, 0);
    for (const char* part : {"Errorlog.dat", "Optionen.dat", "UOPfad.dat", "Patchausgabe.dat",
                             "System.txt", "Pruefbericht.txt"})
        EXPECT_TRUE(listing.out.contains(part)) << part;
    const ProgramRun report = runProgram(
        QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("Pruefbericht.txt")});
    // Nothing answers the shard address, so the report says the lists could not be compared.
    EXPECT_TRUE(report.out.contains("The lists could not be compared")) << report.out.toStdString();
    EXPECT_TRUE(s.f->errors.isEmpty());
}

TEST(SupportButton, WithoutADesktopFolderTheBundleGoesBesideTheLauncher) {
    SupportButton s;
    QTest::mouseClick(s.button(), Qt::LeftButton);
    // Without Desktop, the path starts with the launcher folder.
    EXPECT_TRUE(
        s.writtenPath().startsWith(s.f->starterDir() + QStringLiteral("RU-Zivoduv-Support-")))
        << s.writtenPath().toStdString();
    EXPECT_TRUE(QFile::exists(s.writtenPath()));
}

} // namespace
