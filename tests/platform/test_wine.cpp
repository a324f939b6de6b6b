/*
 * Tests how Windows programs are recognised by their leading bytes and how absolute local paths
 * get a Z: drive form. It also checks how the Wine command comes from RUZ_WINE or the PATH and
 * wraps a Windows program, and how the Wine prefix follows WINEPREFIX.
 */
#include "platform/wine.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz::platform;
using ruz::test::writeBytes;

namespace {

TEST(Wine, RecognisesWindowsPrograms) {
    QTemporaryDir dir;
    writeBytes(dir.filePath("DIDidorid.exe"), QByteArray("MZ\x90\0\3\0", 6));
    writeBytes(dir.filePath("tool.exe"), "#!/bin/sh\necho\n");
    // A lone "M" shows that both bytes of "MZ" are needed. A script named .exe, an empty file, a
    // missing file and a folder are not Windows programs either.
    writeBytes(dir.filePath("kurz.exe"), "M");
    writeBytes(dir.filePath("leer.exe"), "");
    EXPECT_TRUE(isWindowsProgram(dir.filePath("DIDidorid.exe")));
    EXPECT_FALSE(isWindowsProgram(dir.filePath("tool.exe")));
    EXPECT_FALSE(isWindowsProgram(dir.filePath("kurz.exe")));
    EXPECT_FALSE(isWindowsProgram(dir.filePath("leer.exe")));
    EXPECT_FALSE(isWindowsProgram(dir.filePath("fehlt.exe")));
    EXPECT_FALSE(isWindowsProgram(dir.path()));
}

TEST(Wine, WindowsFormOfLocalPaths) {
    struct Case {
        QString local;
        QString windows;
    } cases[] = {
        {"/home/spieler/UO/", "Z:\\home\\spieler\\UO\\"},
        {"/home/spieler/Starter Ordner/patch7.pat",
         "Z:\\home\\spieler\\Starter Ordner\\patch7.pat"},
        {"/", "Z:\\"},
        {"C:\\UO\\", "C:\\UO\\"},
        {"-q", "-q"},
        {"relativ/datei", "relativ/datei"},
        {"", ""},
    };
    // Only text that starts with "/" changes: Z: is put in front and each "/" becomes "\". Windows
    // paths, options, relative paths and empty text stay as they are.
    for (const Case& c : cases)
        EXPECT_EQ(toWindowsPath(c.local), c.windows) << c.local.toStdString();
}

TEST(Wine, CommandFromTheEnvironmentAndInvocation) {
    QTemporaryDir dir;
    const QString fake = dir.filePath("wine-test");
    writeBytes(fake, "#!/bin/sh\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner);
    writeBytes(dir.filePath("client.exe"), "MZ");
    writeBytes(dir.filePath("script.sh"), "#!/bin/sh\n");

    qputenv("RUZ_WINE", QFile::encodeName(fake));
    EXPECT_EQ(wineCommand(), fake);
    const ProgramInvocation viaWine =
        programInvocation(dir.filePath("client.exe"), {"/tmp/a b/x.pat", "C:\\UO\\", "-v"});
    EXPECT_EQ(viaWine.executable, fake);
    // The program's own path stays local as the first argument, while the later arguments are
    // converted.
    EXPECT_EQ(viaWine.arguments,
              (QStringList{dir.filePath("client.exe"), "Z:\\tmp\\a b\\x.pat", "C:\\UO\\", "-v"}));

    const ProgramInvocation direct = programInvocation(dir.filePath("script.sh"), {"/tmp/x"});
    EXPECT_EQ(direct.executable, dir.filePath("script.sh"));
    EXPECT_EQ(direct.arguments, QStringList{"/tmp/x"}); // native programs get local paths

    qunsetenv("RUZ_WINE");
    // without the variable: "wine" from the PATH, or the bare name when it is not installed
    const QString wine = wineCommand();
    // Either form is accepted because the result depends on whether wine is installed.
    EXPECT_TRUE(wine == "wine" || QFileInfo(wine).fileName() == "wine") << wine.toStdString();
}

TEST(Wine, PrefixFromTheEnvironment) {
    const QByteArray saved = qgetenv("WINEPREFIX");
    const bool had = qEnvironmentVariableIsSet("WINEPREFIX");
    qputenv("WINEPREFIX", "/srv/wine/spiel");
    EXPECT_EQ(winePrefix(), "/srv/wine/spiel/");
    qunsetenv("WINEPREFIX");
    EXPECT_EQ(winePrefix(), QDir::homePath() + "/.wine/");
    // The earlier value is put back so later tests see the environment as it was.
    if (had)
        qputenv("WINEPREFIX", saved);
}

} // namespace
