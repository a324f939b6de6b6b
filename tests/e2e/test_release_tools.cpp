// The shard staff's release tools as a new admin uses them: `ruz-tool release` from two game
// folders and a patch archive, `ruz-tool check` and `ruz-tool sign` over the folder it wrote,
// `ruz-tool mkcrc` on a game folder that was played, and the launcher updating through the result.
// The game folders and the archive are the demo shard's (base 2.3, its patch to 2.4).
#include "e2e_support.h"

#include "platform/textfile.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

using namespace ruz;
using namespace ruz::test;

namespace {

QString copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + name, to + name);
    return to;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> folderBytes(const QString& folder) {
    std::map<std::string, std::string> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        files[name.toStdString()] = readBytes(folder + name).toStdString();
    return files;
}

// A version CRC file as an admin writes it by hand: the game files sorted by name, each with the
// CRC-32 that `ruz-tool crc32` gives and its size; the files the launcher writes, renames or
// removes (uo.cfg, login.cfg, uopatch.exe, patpat.def) left out.
QByteArray crcFileByHand(const QString& game,
                         const QStringList& names = {"client.exe", "client1024.exe", "Map0.mul",
                                                     "Skills.mul"}) {
    QByteArray text;
    for (const QString& name : names) {
        text += QStringLiteral("%1|%2|%3|\r\n")
                    .arg(name, ruzTool({"crc32", game + name}).out.trimmed())
                    .arg(QFileInfo(game + name).size())
                    .toLatin1();
    }
    return text;
}

// The demo's base game (2.3), the same game after its first patch (2.4) and that patch as the
// admin has it, with its ".zip".
struct ReleaseInputs {
    DemoShard shard;
    QTemporaryDir work;
    QString base, next, archive, download;

    explicit ReleaseInputs(const QStringList& demoOptions = {"--unsigned"}) : shard(demoOptions) {
        const QString root = work.path() + u'/';
        base = copyFolder(shard.game(), root + "base/");
        next = copyFolder(shard.game(), root + "next/");
        const QString unpacked = root + "unpacked/";
        EXPECT_EQ(ruzTool({"unzip", shard.download() + "patch-2.3", unpacked}).exitCode, 0);
        const RunResult patched =
            run(unpacked + "DIDidorid.exe", {unpacked + "patch-2.3.pat", next});
        EXPECT_EQ(patched.exitCode, 0) << patched.out.toStdString();
        archive = root + "patch-2.3.zip";
        QFile::copy(shard.download() + "patch-2.3", archive);
        download = root + "download/";
        QDir().mkpath(download);
    }

    RunResult releaseBoth() const {
        const RunResult first = ruzTool({"release", download, base, "2.3"});
        EXPECT_EQ(first.exitCode, 0) << first.out.toStdString() << first.err.toStdString();
        return ruzTool({"release", download, next, "2.4", "--from", "2.3", "--patch", archive});
    }
};

TEST(ReleaseTool, TwoCommandsWriteTheFolderACarefulAdminWritesByHand) {
    ReleaseInputs in;
    const RunResult second = in.releaseBoth();
    ASSERT_EQ(second.exitCode, 0) << second.out.toStdString() << second.err.toStdString();

    // By hand: the CRC files of both game folders, the archive without its ".zip", the old
    // version a step to the new one, the new one playable and recording itself.
    const std::map<std::string, std::string> expected = {
        {"CRC32liste.txt", "2.4|v2.4.crc|1|||2.4|\r\n2.3|v2.3.crc|0|patch-2.3|2.4||\r\n"},
        {"RUZivoduvServer.txt",
         "2.3|client.exe|client1024.exe|\r\n2.4|client.exe|client1024.exe|\r\n"},
        {"patch-2.3", readBytes(in.shard.download() + "patch-2.3").toStdString()},
        {"v2.3.crc", crcFileByHand(in.base).toStdString()},
        {"v2.4.crc", crcFileByHand(in.next, {"client.exe", "client1024.exe", "Map0.mul",
                                             "Skills.mul", "Verdata.mul"})
                         .toStdString()},
    };
    EXPECT_EQ(folderBytes(in.download), expected);
    EXPECT_EQ(ruzTool({"check", in.download}).exitCode, 0);

    const RunResult again = in.releaseBoth();
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains("nothing changed")) << again.out.toStdString();
    EXPECT_EQ(folderBytes(in.download), expected);
}

TEST(ReleaseTool, TheLauncherUpdatesThroughTheReleasedAndSignedFolder) {
    const ReleaseInputs in(QStringList{}); // signed: the demo's launcher carries its key
    const DemoShard& signedShard = in.shard;
    ASSERT_EQ(in.releaseBoth().exitCode, 0);
    const RunResult sign = ruzTool({"sign", signedShard.root() + "shard/signing.key", in.download});
    ASSERT_EQ(sign.exitCode, 0) << sign.out.toStdString() << sign.err.toStdString();
    EXPECT_EQ(ruzTool({"check", in.download}).exitCode, 0);

    Nginx server(in.download);
    const RunResult update = ruzTool({"update", signedShard.launcher(), server.url()});
    ASSERT_EQ(update.exitCode, 0) << update.out.toStdString() << update.err.toStdString();
    EXPECT_EQ(fileLines(signedShard.game() + "RUZivoduvLokal.txt"),
              QStringList{"2.4|client.exe|client1024.exe|"});
    EXPECT_EQ(ruzTool({"verify", in.download + "CRC32liste.txt", signedShard.game()}).out.trimmed(),
              "2.4");
}

TEST(ReleaseTool, RefusesABrokenArchiveAndWritesNothing) {
    ReleaseInputs in;
    ASSERT_EQ(ruzTool({"release", in.download, in.base, "2.3"}).exitCode, 0);
    const auto before = folderBytes(in.download);
    const QString empty = in.work.path() + "/patch-x.zip";
    writeBytes(in.work.path() + "/note.txt", "no tool here");
    ASSERT_EQ(run("zip", {"-jq", empty, in.work.path() + "/note.txt"}).exitCode, 0);
    const RunResult r =
        ruzTool({"release", in.download, in.next, "2.4", "--from", "2.3", "--patch", empty});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("patch-x.zip: holds no DIDidorid.exe at its top level"))
        << r.err.toStdString();
    EXPECT_EQ(folderBytes(in.download), before);
}

// A released folder broken after the fact, one fault at a time: `check` names it and fails,
// `sign` prints it and refuses, and signs only with --force.
TEST(ReleaseTool, CheckReportsAndSignRefusesEachBrokenFolderUnlessForced) {
    struct Case {
        const char* report;
        std::function<void(const QString&)> breakIt;
    };
    const Case cases[] = {
        {"CRC32liste.txt:2: the CRC file v2.3.crc is not in the folder",
         [](const QString& d) { QFile::remove(d + "v2.3.crc"); }},
        {"v2.4.crc:6: the record has 2 \"|\", 3 wanted (every field, the last one too, is "
         "followed by \"|\")",
         [](const QString& d) {
             QFile crc(d + "v2.4.crc");
             ASSERT_TRUE(crc.open(QIODevice::Append));
             crc.write("Art.mul|123|4567\r\n");
         }},
        {"CRC32liste.txt:1: the recorded version \"2.3\" differs from \"2.4\" in "
         "RUZivoduvServer.txt, so every start patches again",
         [](const QString& d) {
             writeBytes(d + "CRC32liste.txt",
                        "2.4|v2.4.crc|1|||2.3|\r\n2.3|v2.3.crc|0|patch-2.3|2.4||\r\n");
         }},
        {"Neu.txt: is in no list; the launcher never fetches it",
         [](const QString& d) { writeBytes(d + "Neu.txt", "Notizen zum Patch"); }},
    };
    ReleaseInputs in;
    ASSERT_EQ(in.releaseBoth().exitCode, 0);
    const QString key = in.work.path() + "/shard.key";
    ASSERT_EQ(ruzTool({"keygen", key}).exitCode, 0);
    const QString released = in.work.path() + "/released/";
    copyFolder(in.download, released);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        QDir(in.download).removeRecursively();
        copyFolder(released, in.download);
        c.breakIt(in.download);

        const RunResult check = ruzTool({"check", in.download});
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_EQ(check.out.toStdString(), std::string(c.report) + "\n");

        const RunResult refused = ruzTool({"sign", key, in.download});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.out.contains(c.report)) << refused.out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(in.download + "RUZivoduvFreigabe.lst"));

        EXPECT_EQ(ruzTool({"sign", key, in.download, "--force"}).exitCode, 0);
        EXPECT_TRUE(QFileInfo::exists(in.download + "RUZivoduvFreigabe.lst"));
    }
}

TEST(ReleaseTool, SignWarnsWhenItWritesALowerSequenceThanTheFolderHas) {
    ReleaseInputs in;
    ASSERT_EQ(in.releaseBoth().exitCode, 0);
    const QString key = in.work.path() + "/shard.key";
    ASSERT_EQ(ruzTool({"keygen", key}).exitCode, 0);
    ASSERT_EQ(ruzTool({"sign", key, in.download, "--sequence", "7"}).exitCode, 0);
    const RunResult lower = ruzTool({"sign", key, in.download, "--sequence", "3"});
    EXPECT_EQ(lower.exitCode, 0);
    EXPECT_TRUE(lower.err.contains("present release list has Folge 7, higher than 3"))
        << lower.err.toStdString();
}

TEST(MkcrcTool, LeavesTheFilesTheLauncherWritesOutOfAPlayedGameFolder) {
    ReleaseInputs in;
    writeBytes(in.base + "RUZivoduvLokal.txt", "2.3|client.exe|client1024.exe|\r\n");
    writeBytes(in.base + "Errorlog.dat", "a launcher that lived in the game folder\r\n");
    const RunResult played = ruzTool({"mkcrc", in.base});
    ASSERT_EQ(played.exitCode, 0) << played.err.toStdString();
    EXPECT_EQ(played.out.toLatin1(), crcFileByHand(in.base));
    EXPECT_TRUE(played.err.contains(
        "Errorlog.dat, login.cfg, patpat.def, RUZivoduvLokal.txt, uo.cfg, uopatch.exe"))
        << played.err.toStdString();

    const RunResult named = ruzTool({"mkcrc", in.base, "uo.cfg"});
    EXPECT_TRUE(named.out.startsWith("uo.cfg|")) << named.out.toStdString();
}

TEST(RuzToolHelp, ListsEveryCommandWithItsOptionsAndSucceeds) {
    for (const QStringList& args : {QStringList{}, QStringList{"--help"}}) {
        const RunResult r = ruzTool(args);
        EXPECT_EQ(r.exitCode, 0);
        for (const char* usage :
             {"ruz-tool release DOWNLOADFOLDER GAMEFOLDER VERSION [--from OLDVERSION --patch "
              "ARCHIVE] [--client PROGRAM] [--client1024 PROGRAM]",
              "ruz-tool check DOWNLOADFOLDER",
              "ruz-tool sign SECRETKEYFILE DOWNLOADFOLDER [--expires DAYS] [--sequence N] "
              "[--force]",
              "ruz-tool mkcrc [-o OUTPUT] GAMEFOLDER [FILE...]",
              "ruz-tool update [--repair] LAUNCHERFOLDER"})
            EXPECT_TRUE(r.out.contains(usage)) << usage;
    }
    EXPECT_EQ(ruzTool({"no-such-command"}).exitCode, 2);
}

} // namespace
