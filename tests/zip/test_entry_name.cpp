// Where an entry's stored name puts it below the target folder.
#include "zip/entry_name.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace ruz::zip;

namespace {

// One stored entry name and what the reader must derive from it: the folder path with backslashes
// and a trailing backslash, the file name, and the relative path both give together.
struct NameCase {
    const char* stored;
    const char* folderPath;
    const char* fileName;
    const char* onDisk; // relative path on this system
};

// The expected values show that ".." parts are dropped rather than climbing back:
// "a/../../b/./c.pat" keeps "a" and gives "a\\b\\" plus "c.pat".
const NameCase NameCases[] = {
    {"data/maps/map0.pat", "data\\maps\\", "map0.pat", "data/maps/map0.pat"},
    {"C:\\tmp\\x.txt", "tmp\\", "x.txt", "tmp/x.txt"},
    {"DIDidorid.exe", "", "DIDidorid.exe", "DIDidorid.exe"},
    {"art/", "art\\", "", "art/"},
    {"../../x.exe", "", "x.exe", "x.exe"},
    {"a/../../b/./c.pat", "a\\b\\", "c.pat", "a/b/c.pat"},
    {"a//b.txt", "a\\", "b.txt", "a/b.txt"}, // "//" is one separator
    {"dir\\sub\\f.pat", "dir\\sub\\", "f.pat", "dir/sub/f.pat"},
    {"x/D:\\evil\\y.dll", "evil\\", "y.dll", "evil/y.dll"}, // a drive prefix wherever it stands
    {"/etc/passwd", "\\etc\\", "passwd", "etc/passwd"},     // absolute names stay inside
    {"..", "", "", ""},
    {"...pat", "", "...pat", "...pat"},
};

} // namespace

TEST(EntryName, SplitsIntoFolderPathAndFileName) {
    for (const NameCase& c : NameCases) {
        SCOPED_TRACE(c.stored);
        const QByteArray stored(c.stored);
        EXPECT_EQ(EntryFolderPath(stored), QString::fromLatin1(c.folderPath));
        EXPECT_EQ(EntryFileName(stored), QString::fromLatin1(c.fileName));
        // Folder path and file name are joined by plain concatenation, so the expected folder
        // paths must end with their separator; "art/" has an empty file name and maps to "art/".
        EXPECT_EQ(toFileSystemPath(EntryFolderPath(stored) + EntryFileName(stored)),
                  QString::fromLatin1(c.onDisk));
    }
}

TEST(EntryName, NoNameLeadsAboveTheFolder) {
    const char* hostile[] = {"../evil",      "a/../../evil",     "..\\..\\evil",     "./../evil",
                             "C:\\..\\evil", "//server/../evil", "a/b/../../../evil"};
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        const QString onDisk = toFileSystemPath(normalisedEntryName(QByteArray(name)));
        // A path without a leading slash and without ".." elements, resolved against the target
        // folder, cannot leave it.
        EXPECT_FALSE(onDisk.startsWith(u'/'));
        EXPECT_FALSE(onDisk.split(u'/').contains(QStringLiteral("..")));
        // The hostile parts are removed, not the whole name refused, so the last element survives.
        EXPECT_TRUE(onDisk.endsWith(QStringLiteral("evil")));
    }
}

TEST(EntryName, TakesTheNameInTheSystemCodePage) {
    // "Ü" in Windows-1252, no conversion by the UTF-8 flag.
    EXPECT_EQ(EntryFileName(QByteArray("\xDC"
                                       "ber.txt")),
              QString::fromUtf8("Über.txt"));
}
