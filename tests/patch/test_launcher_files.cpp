// The launcher's own files and the folders that patch archives leave in the launcher folder.
#include "patch/launcher_files.h"
#include "zip/vrzip.h"

#include "support/test_support.h"
#include "test_patch_cycle_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz;
using namespace ruz::patch;
using ruz::test::makeZip;
using ruz::test::writeBytes;

TEST(LauncherFiles, NamesTheSettingsPathLogBookAndLauncher) {
    const QStringList names = launcherOwnFiles();
    for (const char* name :
         {"Optionen.dat", "UOPfad.dat", "Errorlog.dat", "RUZivoduv", "RUZivoduv.exe"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
}

// The clean-up removes the folders the archives made, with their content, and nothing else: not
// a folder that was there before, not one the player made after.
TEST(LauncherFiles, ArchiveFoldersAreRemovedAndOthersKept) {
    QTemporaryDir root;
    const QString launcher = root.filePath("launcher/");
    QDir().mkpath(launcher + "lib");
    writeBytes(launcher + "lib/own.so", "own");
    zip::TVRZip zip;
    guardPatchUnpack(zip);
    zip.setOverwriteAction(zip::oaOverwriteAll);
    const QString archive = root.filePath("patch.zip");
    writeBytes(archive, makeZip({{"DIDidorid.exe", "tool"}, {"patch.pat", "p"}}));
    // zip adds two folders to the archive: maps/deep is new, lib was there before.
    QTemporaryDir work;
    QDir().mkpath(work.filePath("maps/deep"));
    writeBytes(work.filePath("maps/deep/a.pat"), "a");
    writeBytes(work.filePath("lib/b.pat"), "b");
    QProcess zipper;
    zipper.setWorkingDirectory(work.path());
    zipper.start("zip", {"-q", "-r", archive, "maps", "lib"});
    ASSERT_TRUE(zipper.waitForFinished(20000));
    zip.setFileName(archive);
    zip.setActive(true);
    zip.ExtractAllEntries(launcher);
    zip.CloseArchive();
    ASSERT_TRUE(QFileInfo::exists(launcher + "maps/deep/a.pat"));
    QDir().mkpath(launcher + "screenshots");

    removeArchiveFolders(zip);
    EXPECT_FALSE(QFileInfo::exists(launcher + "maps"));
    EXPECT_TRUE(QFileInfo::exists(launcher + "lib/own.so"));
    EXPECT_TRUE(QFileInfo::exists(launcher + "lib/b.pat")); // a file; the clean-up's files part
    EXPECT_TRUE(QFileInfo(launcher + "screenshots").isDir());
    EXPECT_TRUE(zip.CreatedFolders().isEmpty());
}
