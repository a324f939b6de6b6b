#include "core/folders.h"
#include "core/game_file_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ruz::GameFileName;
using ruz::LauncherFolder;
using ruz::NameRefused;

// A game file's name as a version CRC file writes it: what it becomes, or why it is refused.
TEST(GameFileName, WhatEachNameBecomes) {
    struct Case {
        QString written;
        QString relative; // empty: refused
        QString why;      // the refusal's message
    } cases[] = {
        {"art.mul", "art.mul", ""},
        {"Data\\Sub.mul", "Data/Sub.mul", ""},
        {"Data/Sub.mul", "Data/Sub.mul", ""},
        {".\\Map0.mul", "Map0.mul", ""},
        {"Data\\.\\Sub.mul", "Data/Sub.mul", ""},
        {"Data\\\\Sub.mul", "Data/Sub.mul", ""},
        {"Data\\Sub\\", "Data/Sub", ""},
        {"v1..2.mul", "v1..2.mul", ""},
        {"", "", "Der Dateiname ist leer"},
        {".", "", "Der Dateiname \".\" nennt keine Datei"},
        {"..\\x", "", "Der Dateiname \"..\\x\" führt aus dem Spielordner heraus"},
        {"Data\\..\\..\\x", "",
         "Der Dateiname \"Data\\..\\..\\x\" führt aus dem Spielordner heraus"},
        {"\\x", "", "Der Dateiname \"\\x\" beginnt im Wurzelordner"},
        {"/x", "", "Der Dateiname \"/x\" beginnt im Wurzelordner"},
        {"\\\\server\\x", "", "Der Dateiname \"\\\\server\\x\" beginnt im Wurzelordner"},
        {"C:\\x", "", "Der Dateiname \"C:\\x\" nennt ein Laufwerk"},
        {"C:x", "", "Der Dateiname \"C:x\" nennt ein Laufwerk"},
        {"x:stream", "", "Der Dateiname \"x:stream\" nennt ein Laufwerk"},
        {"Data\\x:stream", "",
         "Der Dateiname \"Data\\x:stream\" enthält ein Zeichen, das kein "
         "Dateiname enthalten kann"},
        {"a*.mul", "",
         "Der Dateiname \"a*.mul\" enthält ein Zeichen, das kein Dateiname "
         "enthalten kann"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        try {
            const GameFileName name = GameFileName::parse(c.written);
            EXPECT_EQ(name.relative(), c.relative);
            EXPECT_EQ(name.written(), c.written);
            EXPECT_TRUE(c.why.isEmpty());
        } catch (const NameRefused& e) {
            EXPECT_TRUE(c.relative.isEmpty());
            EXPECT_EQ(e.message(), c.why);
        }
    }
}

// Names that are one file in a Windows game folder share their key; others do not.
TEST(GameFileName, CaseTwinsAreOneFile) {
    const auto key = [](const QString& written) {
        return GameFileName::parse(written).sameFileKey();
    };
    EXPECT_EQ(key("Map0.mul"), key("map0.mul"));
    EXPECT_EQ(key("Data\\Sub.mul"), key("Data/sub.MUL"));
    EXPECT_EQ(key("Data\\Sub.mul"), key("Data\\.\\Sub.mul"));
    EXPECT_EQ(key("Data\\Sub.mul"), key("data\\\\SUB.mul"));
    EXPECT_EQ(key("Straße.mul"), key("straße.MUL"));
    EXPECT_NE(key("Map0.mul"), key("Map1.mul"));
    EXPECT_NE(key("Data\\Sub.mul"), key("Sub.mul"));
}

TEST(GameFileName, ResolvesBelowTheFolderWhateverTheCase) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Music/Digital");
    const QString folder = dir.path() + "/";
    EXPECT_EQ(GameFileName::parse("music\\digital\\x.mp3").pathIn(folder),
              folder + "Music/Digital/x.mp3");
    EXPECT_EQ(GameFileName::parse(".\\art.mul").pathIn(folder), folder + "art.mul");
}

// Every name the launcher reads or writes beside itself is its own; names a shard may use for its
// patches and CRC files are not.
TEST(GameFileName, LauncherFilesAreKnown) {
    struct Case {
        QString name;
        bool own;     // as a file name
        bool ownStem; // as a patch name, which also becomes <name>.zip and <name>.pat
    } cases[] = {
        {"Optionen.dat", true, true},
        {"optionen.DAT", true, true},
        {"UOPfad.dat", true, true},
        {"Errorlog.dat", true, true},
        {"RUZivoduvSchluessel.pub", true, true},
        {"RUZivoduv.exe", true, true},
        {"RUZivoduv", true, true},
        {"Teildownloads", true, true},
        {"RUZivoduvSpiegel.geladen.txt", true, true},
        {"RUZivoduvSpiegel.txt", true, true},
        {"RUZivoduvSpeicher", true, true},
        {"RUZivoduvFreigabe.dat", true, true},
        {"DIDidorid.exe", true, true},
        {"CRC32liste.txt", true, true},
        {"RUZivoduvServer.txt", true, true},
        {"Entpackt", false, false},
        {"Entpackt.dat", true, true},
        {"patch1", false, false},
        {"v1.crc", false, false},
        {"Optionen", false, false},
        {"Patchausgabe", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(LauncherFolder::isLauncherFile(c.name), c.own);
        EXPECT_EQ(LauncherFolder::isLauncherFileOrStem(c.name), c.ownStem);
    }
    // The program as it runs.
    EXPECT_TRUE(LauncherFolder::isLauncherFile(
        QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
}
