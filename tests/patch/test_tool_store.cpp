// ruz-tool store, run as shard staff run it for one version after another; what it writes is read
// back with zlib, named as `ruz-tool mkcrc` lists the files, signed by `ruz-tool sign` and
// consulted by `ruz-tool verify --explain --store`.
#include "core/release_check.h"
#include "crc_files.h"
#include "patch/file_store.h"
#include "store_files.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz;
using namespace ruz::test;

namespace {

// v1 and v2 are two versions of a game folder sharing some contents; download receives the store
// of both.
class ToolStore : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString v1, v2, download, store;
    // map and hues are in both versions, skills changes between them, verdata is new in v2, and v1
    // holds hues twice under two names.
    const QByteArray map = noise(300000, 7), hues = "hues of both versions",
                     skills1 = noise(5000, 1), skills2 = noise(5000, 2), verdata = "verdata 2";

    void SetUp() override {
        v1 = root.filePath("v1") + "/";
        v2 = root.filePath("v2") + "/";
        download = root.filePath("download") + "/";
        store = download + "RUZivoduvSpeicher/";
        QDir().mkpath(download);
        writeBytes(v1 + "Map0.mul", map);
        writeBytes(v1 + "Skills.mul", skills1);
        writeBytes(v1 + "Data/hues.mul", hues);
        writeBytes(v1 + "Data/hues-copy.mul", hues); // the same content under a second name
        writeBytes(v2 + "Map0.mul", map);
        writeBytes(v2 + "Skills.mul", skills2);
        writeBytes(v2 + "Data/hues.mul", hues);
        writeBytes(v2 + "Verdata.mul", verdata);
    }

    QStringList storedNames() const {
        // Hidden files are listed too, sorted by name, so any extra file in the store breaks the
        // comparison with the expected names.
        return QDir(store).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QString nameOf(const QByteArray& bytes) {
        // crc-size.gz from zlibCrc and the byte count; for skills1 the size part is 5000.
        return QStringLiteral("%1-%2.gz").arg(zlibCrc(bytes)).arg(bytes.size());
    }
    // The stored file's name from the line `ruz-tool mkcrc` writes for the file.
    QString nameFromCrcLine(const QString& folder, const QString& file) const {
        // mkcrc with a folder and a file prints one line name|crc|size|; fields 1 and 2 give the
        // stored name, and a shorter line gives an empty string that matches no expected name.
        const ProgramRun mkcrc = runRuzTool({"mkcrc", folder, file});
        EXPECT_EQ(mkcrc.exitCode, 0) << mkcrc.err.constData();
        const QStringList fields = QString::fromLatin1(mkcrc.out.trimmed()).split(u'|');
        return fields.size() >= 3 ? fields[1] + "-" + fields[2] + ".gz" : QString();
    }
    // Stores v1, then v2, into the same download folder.
    void store1And2() {
        for (const QString& folder : {v1, v2}) {
            const ProgramRun run = runRuzTool({"store", folder, download});
            ASSERT_EQ(run.exitCode, 0) << run.err.constData();
        }
    }
};

} // namespace

TEST_F(ToolStore, StoresEachContentOnceAcrossVersionsNamedByItsCrcLine) {
    const ProgramRun first = runRuzTool({"store", v1, download});
    ASSERT_EQ(first.exitCode, 0) << first.err.constData();
    // v1 has four files but three contents; the second copy of hues counts as in the store
    // already.
    EXPECT_EQ(first.out.left(16), "Stored 3 files (") << first.out.constData();
    EXPECT_TRUE(first.out.contains("; 1 were in the store already.")) << first.out.constData();

    const ProgramRun second = runRuzTool({"store", v2, download});
    ASSERT_EQ(second.exitCode, 0) << second.err.constData();
    // v2's Map0.mul and hues.mul are stored already; Skills.mul and Verdata.mul are new.
    EXPECT_EQ(second.out.left(16), "Stored 2 files (") << second.out.constData();
    EXPECT_TRUE(second.out.contains("; 2 were in the store already.")) << second.out.constData();

    // Five contents in all across both versions.
    const QStringList expected = [&] {
        QStringList names{nameOf(map), nameOf(hues), nameOf(skills1), nameOf(skills2),
                          nameOf(verdata)};
        names.sort();
        return names;
    }();
    EXPECT_EQ(storedNames(), expected);
    EXPECT_EQ(nameFromCrcLine(v2, "Verdata.mul"), nameOf(verdata));
    // mkcrc takes the file's Windows-style name with a backslash.
    EXPECT_EQ(nameFromCrcLine(v1, "Data\\hues.mul"), nameOf(hues));

    for (const QByteArray& bytes : {map, hues, skills1, skills2, verdata}) {
        const QByteArray gz = readBytes(store + nameOf(bytes));
        EXPECT_EQ(gunzipBytes(gz), bytes) << nameOf(bytes).toStdString();
        // No stored file may exceed what maxStoredFileSize allows for its content's size.
        EXPECT_LE(quint64(gz.size()), patch::maxStoredFileSize(quint64(bytes.size())));
    }
    // Served by a web server that runs as another user.
    EXPECT_TRUE(QFileInfo(store + nameOf(map)).permissions() & QFileDevice::ReadOther);

    // Again for a version that is stored already: nothing written.
    const QDateTime written = QFileInfo(store + nameOf(map)).lastModified();
    const ProgramRun again = runRuzTool({"store", v2, download});
    ASSERT_EQ(again.exitCode, 0) << again.err.constData();
    EXPECT_EQ(again.out, "Stored 0 files (0 bytes); 4 were in the store already.\n");
    // An unchanged modification time shows the stored file was not written again.
    EXPECT_EQ(QFileInfo(store + nameOf(map)).lastModified(), written);
    EXPECT_EQ(storedNames(), expected);

    // Without a download folder: a usage error, status 2; a game folder that does not exist:
    // status 1.
    EXPECT_EQ(runRuzTool({"store", v1}).exitCode, 2);
    EXPECT_EQ(runRuzTool({"store", root.filePath("nowhere"), download}).exitCode, 1);
}

TEST_F(ToolStore, SignCoversTheStoredFiles) {
    store1And2();
    // A one-line version list, so the signed set is the list plus the store.
    writeBytes(download + "CRC32liste.txt", "2|v2.crc|1|||2|\r\n");
    const QString key = root.filePath("shard.key");
    const ProgramRun keygen = runRuzTool({"keygen", key});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err.constData();
    // No whole download folder (no version file): signed as it is.
    const ProgramRun sign = runRuzTool({"sign", key, download, "--force"});
    ASSERT_EQ(sign.exitCode, 0) << sign.err.constData();

    // Re-reads the written list and signature on each call, as the launcher would.
    const auto verdict = [&] {
        return checkRelease(QString::fromLatin1(keygen.out.trimmed()),
                            readBytes(download + LauncherFolder::ReleaseListFile),
                            readBytes(download + LauncherFolder::ReleaseSignatureFile), 0,
                            QDateTime::currentDateTimeUtc());
    };
    const ReleaseVerdict v = verdict();
    ASSERT_EQ(v.refusal, Refusal::None);
    // Expected: the list plus every stored file under its path below the download folder, sorted
    // as the signed list returns them.
    QStringList expected{"CRC32liste.txt"};
    for (const QString& name : storedNames())
        expected.append("RUZivoduvSpeicher/" + name);
    expected.sort();
    EXPECT_EQ(v.list.files.keys(), expected);
    for (const QString& name : v.list.files.keys())
        EXPECT_EQ(checkFile(v.list, name, digestFile(download + name)), Refusal::None)
            << name.toStdString();

    // A stored file swapped for another whole gzip file after signing is refused.
    const QString swapped = "RUZivoduvSpeicher/" + nameOf(verdata);
    // Valid gzip under the right name but with other content; the signed digest no longer matches.
    writeBytes(download + swapped, gzipBytes("not verdata"));
    EXPECT_NE(checkFile(v.list, swapped, digestFile(download + swapped)), Refusal::None);
}

TEST_F(ToolStore, VerifyExplainSaysWhatTheStoreHoldsAndWhereARepairWouldLead) {
    store1And2();
    const QString launcher = root.filePath("launcher") + "/";
    QDir().mkpath(launcher);
    // Each version's CRC file is made from its folder with mkcrc -o into the launcher folder.
    for (const auto& [crc, folder] : {std::pair{QString("v1.crc"), v1}, {QString("v2.crc"), v2}}) {
        const ProgramRun mkcrc = runRuzTool({"mkcrc", "-o", launcher + crc, folder});
        ASSERT_EQ(mkcrc.exitCode, 0) << mkcrc.err.constData();
    }
    writeBytes(launcher + "CRC32liste.txt", "2|v2.crc|1|||2|\r\n1|v1.crc|0|p1|2||\r\n");
    // Version 2 with Map0.mul damaged and Verdata.mul gone.
    const QString game = root.filePath("game") + "/";
    // Version 2's files except Verdata.mul.
    for (const char* name : {"Map0.mul", "Skills.mul", "Data/hues.mul"})
        writeBytes(game + name, readBytes(v2 + name));
    QByteArray damaged = map;
    // One changed byte at 1000 keeps Map0.mul's size but changes its CRC.
    damaged[1000] = 'X';
    writeBytes(game + "Map0.mul", damaged);
    // A repair to version 2 fetches exactly the stored files for the damaged Map0.mul and the
    // missing Verdata.mul.
    const quint64 bytes =
        quint64(QFileInfo(store + nameOf(map)).size() + QFileInfo(store + nameOf(verdata)).size());

    HttpTestServer server;
    for (const QString& name : storedNames())
        server.setFile(("/RUZivoduvSpeicher/" + name).toStdString(), readBytes(store + name));
    // The store is read once from the download folder and once over HTTP; both must explain alike.
    for (const QString& location : {download, server.baseUrl()}) {
        const ProgramRun run = runRuzTool(
            {"verify", "--explain", "--store", location, launcher + "CRC32liste.txt", game});
        // Status 1: the game folder is not intact.
        EXPECT_EQ(run.exitCode, 1) << run.err.constData();
        const QString out = QString::fromLatin1(run.out);
        EXPECT_TRUE(out.contains(
            QStringLiteral("Map0.mul: in the store as RUZivoduvSpeicher/%1, %2 bytes\n")
                .arg(nameOf(map))
                .arg(QFileInfo(store + nameOf(map)).size())))
            << out.toStdString();
        EXPECT_TRUE(out.contains("Verdata.mul: in the store as RUZivoduvSpeicher/"))
            << out.toStdString();
        // Each version the store can mend, with every byte to the current version.
        EXPECT_TRUE(out.contains(QStringLiteral("Candidate 2: %1 bytes from the store + 0 bytes "
                                                "of patches = %1 bytes.\n")
                                     .arg(bytes)))
            << out.toStdString();
        EXPECT_TRUE(
            out.endsWith(QStringLiteral("Repair from the store: version 2, 2 files, %1 bytes to "
                                        "fetch.\n")
                             .arg(bytes)))
            << out.toStdString();
    }

    // Without Map0.mul in the store no version can be reached (version 1 needs it as well).
    server.setHandler(("/RUZivoduvSpeicher/" + nameOf(map)).toStdString(),
                      [](const httplib::Request&, httplib::Response& res) {
                          // An HTML 404 page for map's stored file, so the HTTP store lacks it as
                          // the local one does once the file is removed.
                          res.status = 404;
                          res.set_content("<html>not found</html>", "text/html");
                      });
    QFile::remove(store + nameOf(map));
    for (const QString& location : {download, server.baseUrl()}) {
        const ProgramRun run = runRuzTool(
            {"verify", "--explain", "--store", location, launcher + "CRC32liste.txt", game});
        EXPECT_EQ(run.exitCode, 1) << run.err.constData();
        const QString out = QString::fromLatin1(run.out);
        EXPECT_TRUE(out.contains("Map0.mul: not in the store\n")) << out.toStdString();
        EXPECT_TRUE(out.endsWith("The store cannot mend the game folder: every version needs a "
                                 "file it lacks.\n"))
            << out.toStdString();
    }
    // --store without --explain is a usage error, status 2.
    EXPECT_EQ(
        runRuzTool({"verify", "--store", download, launcher + "CRC32liste.txt", game}).exitCode, 2);
}
