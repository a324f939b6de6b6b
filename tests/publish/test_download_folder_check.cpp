// The download folder check over a small clean folder and a table of broken ones, one fault each,
// with the exact line shard staff read. Archives are made by zip, as a shard's staff make them.
#include "core/record_check.h"
#include "core/release_list.h"
#include "core/signing.h"
#include "publish/download_folder_check.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace ruz;
using namespace ruz::publish;
using namespace ruz::test;

namespace {

// A fixed moment handed to every check as options.now, so expiry results do not depend on the
// clock.
const QDateTime Now = QDateTime(QDate(2027, 3, 1), QTime(12, 0), Qt::UTC);

// The archive p1 for the patch name p1, from the given top-level files (name, bytes, runnable).
struct ArchiveEntry {
    QString name;
    QByteArray bytes;
    // Decides whether the owner's run bit is set on the staged file before it is zipped.
    bool runnable = false;
};
// The files are staged in a temporary folder with the wanted rights. They are zipped with -j,
// which stores bare names, so every entry sits at the archive's top level.
void writeArchive(const QString& path, const QList<ArchiveEntry>& entries) {
    QTemporaryDir staging;
    // zip appends ".zip" to a name without an extension such as "p1". So the archive is written
    // under that longer name and renamed afterwards.
    QStringList args{"-jqX", path + ".zip"};
    for (const ArchiveEntry& e : entries) {
        const QString file = staging.filePath(e.name);
        writeBytes(file, e.bytes);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner |
                                        (e.runnable ? QFile::ExeOwner : QFile::Permissions()));
        args << file;
    }
    const ProgramRun zip = runProgram("zip", args);
    ASSERT_EQ(zip.exitCode, 0) << zip.err.toStdString();
    // QFile::rename does not overwrite, so an archive left from an earlier call is removed first.
    QFile::remove(path);
    ASSERT_TRUE(QFile::rename(path + ".zip", path));
}

// A runnable script as DIDidorid.exe plus the .pat file, both of which the check wants at the
// archive's top level.
const QList<ArchiveEntry> GoodArchive = {{"DIDidorid.exe", "#!/bin/sh\nexit 0\n", true},
                                         {"p1.pat", "patch data", false}};

// Version 1 patches with p1 to version 2, which is playable and current.
void writeCleanFolder(const QString& d) {
    writeBytes(d + "RUZivoduvServer.txt", "# current version\r\n2|client.exe|client1024.exe|\r\n");
    // The fault messages name the fields: version, CRC file, playable flag, patch archive, next
    // version and recorded version. Version 2 is playable, while version 1 is not and names p1 and
    // next version 2.
    writeBytes(d + "CRC32liste.txt", "# versions, newest first\r\n2|v2.crc|1|||2|\r\n"
                                     "1|v1.crc|0|p1|2||\r\n");
    // Each CRC record holds a name, a CRC-32 and a size, each field followed by "|".
    writeBytes(d + "v1.crc", "art.mul|3421780262|1024|\r\nmap0.mul|7|10|\r\n");
    writeBytes(d + "v2.crc", "art.mul|1205177327|1024|\r\nmap0.mul|7|10|\r\n");
    writeArchive(d + "p1", GoodArchive);
    // The file store: no list names its files, their names say what they hold.
    QDir(d).mkdir("RUZivoduvSpeicher");
    // The name has the form <CRC-32>-<size>.gz. It matches the map0.mul record with CRC 7 and size
    // 10 in both CRC files.
    writeBytes(d + "RUZivoduvSpeicher/7-10.gz", "stored map0.mul");
}

// A release list of the folder as it is, expiring at the given moment, with a signature file.
void writeReleaseList(const QString& d, const QDateTime& expires) {
    ReleaseList list;
    list.sequence = 4;
    list.expires = expires;
    // Takes the top-level files plus the store's files under their folder-relative names. The list
    // and its signature file are left out.
    QStringList names = QDir(d).entryList(QDir::Files);
    for (const QString& stored : QDir(d + "RUZivoduvSpeicher").entryList(QDir::Files))
        names.append("RUZivoduvSpeicher/" + stored);
    for (const QString& name : names)
        if (name != LauncherFolder::ReleaseListFile &&
            name != LauncherFolder::ReleaseSignatureFile) {
            const FileDigest digest = digestFile(d + name);
            list.files.insert(name, {digest.size, digest.sha256});
        }
    writeBytes(d + LauncherFolder::ReleaseListFile, formatReleaseList(list));
    writeBytes(d + LauncherFolder::ReleaseSignatureFile, "c2lnbmF0dXJl\r\n");
}

QStringList check(const QString& d) {
    FolderCheck options;
    options.now = Now;
    return checkDownloadFolder(d, options);
}

TEST(DownloadFolderCheck, ACleanFolderHasNoFault) {
    QTemporaryDir dir;
    const QString d = dir.path() + u'/';
    writeCleanFolder(d);
    // Joining with newlines and comparing strings prints the full fault text on failure.
    EXPECT_EQ(check(d).join(u'\n').toStdString(), "");
    // A folder with no release list passes, and so does one whose list expires in thirty days.
    writeReleaseList(d, Now.addDays(30));
    EXPECT_EQ(check(d).join(u'\n').toStdString(), "");
}

struct BrokenFolder {
    const char* fault;
    std::function<void(const QString&)> breakIt;
};

TEST(DownloadFolderCheck, ReportsEachFaultAsFileLineAndWhatIsWrong) {
    const BrokenFolder cases[] = {
        {"v1.crc:2: the record has 2 \"|\", 3 wanted (every field, the last one too, is "
         "followed by \"|\")",
         [](const QString& d) {
             writeBytes(d + "v1.crc", "art.mul|3421780262|1024|\r\nmap0.mul|7|10\r\n");
         }},
        {"CRC32liste.txt:2: the record has 5 \"|\", 6 wanted (every field, the last one too, is "
         "followed by \"|\")",
         [](const QString& d) {
             writeBytes(d + "CRC32liste.txt",
                        "# versions\r\n2|v2.crc|1|||2\r\n1|v1.crc|0|p1|2||\r\n");
         }},
        {"RUZivoduvServer.txt:1: the record has 2 \"|\", 3 wanted (every field, the last one too, "
         "is followed by \"|\")",
         [](const QString& d) {
             writeBytes(d + "RUZivoduvServer.txt", "2|client.exe|client1024.exe\r\n");
         }},
        {"v2.crc:1: the CRC-32 \"12O5177327\" is not a number from 0 to 4294967295",
         [](const QString& d) {
             // The letter O in place of a zero means the CRC-32 is not a number.
             writeBytes(d + "v2.crc", "art.mul|12O5177327|1024|\r\nmap0.mul|7|10|\r\n");
         }},
        {"v2.crc:2: the size \"-10\" is not a number from 0 to 2147483647",
         [](const QString& d) {
             writeBytes(d + "v2.crc", "art.mul|1205177327|1024|\r\nmap0.mul|7|-10|\r\n");
         }},
        {"CRC32liste.txt:3: the playable flag (field 3) is \"2\", not 0 or 1",
         [](const QString& d) {
             writeBytes(d + "CRC32liste.txt",
                        "# versions\r\n2|v2.crc|1|||2|\r\n1|v1.crc|2|p1|2||\r\n");
         }},
        {"CRC32liste.txt:2: the CRC file v2.crc is not in the folder",
         [](const QString& d) { QFile::remove(d + "v2.crc"); }},
        {"CRC32liste.txt:3: the patch archive p1 is not in the folder",
         [](const QString& d) { QFile::remove(d + "p1"); }},
        {"p1: holds no p1.pat at its top level",
         [](const QString& d) { writeArchive(d + "p1", {GoodArchive[0]}); }},
        {"p1: holds no DIDidorid.exe at its top level",
         [](const QString& d) { writeArchive(d + "p1", {GoodArchive[1]}); }},
        {"p1: DIDidorid.exe is no Windows program and has no run bit in the archive, so it cannot "
         "run (zip it from a file with its run bit set)",
         [](const QString& d) {
             // The script is zipped without its run bit.
             writeArchive(d + "p1", {{"DIDidorid.exe", "#!/bin/sh\n", false}, GoodArchive[1]});
         }},
        {"p1: is no ZIP archive",
         [](const QString& d) { writeBytes(d + "p1", "<html>404</html>"); }},
        {"CRC32liste.txt:3: the next version \"2.0\" has no record, so the update stops there",
         [](const QString& d) {
             writeBytes(d + "CRC32liste.txt",
                        "# versions\r\n2|v2.crc|1|||2|\r\n1|v1.crc|0|p1|2.0||\r\n");
         }},
        {"CRC32liste.txt:2: the chain runs in a circle and never reaches a playable version: 1 -> "
         "0 -> 1",
         [](const QString& d) {
             // Version 1 leads to 0, and 0 leads back to 1. Neither is playable, so the chain
             // never ends at a playable version.
             writeBytes(d + "CRC32liste.txt", "2|v2.crc|1|||2|\r\n1|v1.crc|0|p1|0||\r\n"
                                              "0|v2.crc|0|p1|1||\r\n");
         }},
        {"CRC32liste.txt:2: the recorded version \"2.0\" differs from \"2\" in "
         "RUZivoduvServer.txt, so every start patches again",
         [](const QString& d) {
             // Version 2's recorded version reads "2.0", while RUZivoduvServer.txt has "2".
             writeBytes(d + "CRC32liste.txt",
                        "# versions\r\n2|v2.crc|1|||2.0|\r\n1|v1.crc|0|p1|2||\r\n");
         }},
        {"CRC32liste.txt:3: version \"1\" is listed twice; the launcher only ever reads the first "
         "record",
         [](const QString& d) {
             writeBytes(d + "CRC32liste.txt", "2|v2.crc|1|||2|\r\n1|v1.crc|0|p1|2||\r\n"
                                              "1|v1.crc|0|p1|2||\r\n");
         }},
        {"RUZivoduvSpiegel.txt:2: does not end with \"/\"",
         [](const QString& d) {
             writeBytes(d + "RUZivoduvSpiegel.txt",
                        "# Spiegel\r\nhttp://spiegel.example/theqm\r\nhttp://cdn.example/q/\r\n");
         }},
        {"notes.txt: is in no list; the launcher never fetches it",
         [](const QString& d) { writeBytes(d + "notes.txt", "upload v2 on friday"); }},
        {"RUZivoduvSpeicher/map0.mul.gz: is no stored file (<CRC-32>-<size>.gz); the launcher "
         "never fetches it",
         [](const QString& d) { writeBytes(d + "RUZivoduvSpeicher/map0.mul.gz", "gz"); }},
        {"RUZivoduvFreigabe.lst: RUZivoduvSpeicher/1205177327-1024.gz is not listed; sign the "
         "folder again",
         [](const QString& d) {
             writeReleaseList(d, Now.addDays(30));
             // The name fits the store pattern and matches art.mul of version 2. So the only fault
             // is that the release list was written before it.
             writeBytes(d + "RUZivoduvSpeicher/1205177327-1024.gz", "stored art.mul of 2");
         }},
        {"RUZivoduvFreigabe.lst:5: RUZivoduvServer.txt no longer matches the file; sign the folder "
         "again",
         [](const QString& d) {
             writeReleaseList(d, Now.addDays(30));
             // Changing the file after signing makes it differ from what the list holds.
             writeBytes(d + "RUZivoduvServer.txt", "# neu\r\n2|client.exe|client1024.exe|\r\n");
         }},
        {"RUZivoduvFreigabe.lst: expires at 2027-03-06T12:00:00Z, within a week; sign the folder "
         "again",
         [](const QString& d) { writeReleaseList(d, Now.addDays(5)); }},
        {"RUZivoduvFreigabe.lst: has no signature RUZivoduvFreigabe.sig beside it",
         [](const QString& d) {
             // The list is current and complete; only the signature file beside it is removed.
             writeReleaseList(d, Now.addDays(30));
             QFile::remove(d + LauncherFolder::ReleaseSignatureFile);
         }},
    };
    for (const BrokenFolder& c : cases) {
        QTemporaryDir dir;
        const QString d = dir.path() + u'/';
        writeCleanFolder(d);
        c.breakIt(d);
        EXPECT_EQ(check(d).join(u'\n').toStdString(), c.fault);
    }
}

// CRC list records accept blanks around fields, and comments and blank lines are skipped.
TEST(RecordCheck, AcceptsWhatTheLauncherReadsAndNamesTheLineOfEachFault) {
    // Comments and blank lines are no records; LF-only or BOM files reach here as the same lines.
    EXPECT_EQ(checkCrcListLines("L", {"# x", "", " 2 |v2.crc| 1 |||2|", "1|v1.crc|0|p|2||"}),
              QStringList());
    // A version file with only comments has no record at all.
    EXPECT_EQ(checkVersionFileLines("S", {"# nur Kommentar"}), QStringList{"S: no version record"});
    EXPECT_EQ(checkCrcFileLines("C", {}), QStringList{"C: lists no file, so it never matches"});
    // In a CRC file an empty line is a fault, unlike in the list. 4294967295 and 2147483647 are
    // the largest values allowed.
    EXPECT_EQ(checkCrcFileLines("C", {"a|0|0|", "", "b|4294967295|2147483647|"}),
              QStringList{"C:2: empty line"});
    // One above each largest value fails, and both faults on the same line are reported.
    EXPECT_EQ(checkCrcFileLines("C", {"a|4294967296|2147483648|"}),
              (QStringList{"C:1: the CRC-32 \"4294967296\" is not a number from 0 to 4294967295",
                           "C:1: the size \"2147483648\" is not a number from 0 to 2147483647"}));
}

} // namespace
