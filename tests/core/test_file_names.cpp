#include "core/file_names.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ruz::isPlainFileName;
using ruz::pathBelow;

// One rule for every name from the server's lists and the version record: the CRC files and
// patches of CRC32liste.txt, the client programs of RUZivoduvLokal.txt, each component of a game
// file's name.
TEST(FileNames, PlainFileNames) {
    struct Case {
        QString name;
        bool plain;
    } cases[] = {
        {"a.crc", true},
        {"patch 7", true},
        {"v1.0-final.zip", true},
        {"Patch_ü.pat", true},
        {"client.exe", true},
        {"v1..2.crc", true}, // dots inside a name are no folder step
        {"...", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../a.crc", false},
        {"..\\a.crc", false},
        {"sub/a.crc", false},
        {"sub\\a.crc", false},
        {"/etc/passwd", false},
        {"C:a.crc", false},
        {"a.crc:stream", false},
        {"a\"b", false},
        {"a?b", false},
        {"a*.mul", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"a\tb", false},
        {QString("a") + QChar(1), false},
        {"a\x7f", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name.toStdString();
}

TEST(FileNames, PathBelowStaysInsideTheFolder) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Music/Digital");
    const QString folder = dir.path() + "/";
    struct Case {
        QString name;
        QString expected; // relative to the folder; empty: no path
    } cases[] = {
        {"art.mul", "art.mul"},
        {"music\\digital\\x.mp3", "Music/Digital/x.mp3"},
        {".\\a\\\\b", "a/b"},
        {"a/b", "a/b"},
        {"...", "..."},
        {"v1..2.crc", "v1..2.crc"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"..\\x", ""},
        {"a\\..\\b", ""},
        {"/etc/passwd", ""},
        {"\\x", ""},
        {"C:\\x", ""},
        {"x:stream", ""},
        {"a*.mul", ""},
        {"a?.mul", ""},
        {"a|b", ""},
        {QString("a") + QChar(1), ""},
    };
    for (const Case& c : cases) {
        const QString got = pathBelow(folder, c.name);
        EXPECT_EQ(got, c.expected.isEmpty() ? QString() : folder + c.expected)
            << c.name.toStdString();
    }
}
