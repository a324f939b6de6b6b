// `ruz-tool update` on the demo shard with two mirrors (ruz-tool demo --mirrors 2), the download
// folder and each mirror served by an nginx of its own on loopback, the first patch archive grown
// to several megabytes so that it comes in pieces from all three. A bad mirror (stale, dying, a
// page in place of the files, slow) is named in the log book and the update ends ready; with the
// download folder down a signed shard updates from its mirrors and an unsigned one fails as it
// always has; a killed update goes on after a restart.
#include "e2e_support.h"

#include "core/download/piece_plan.h"
#include "core/folders.h"
#include "core/mirror_list.h"
#include "support/loopback.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

using namespace ruz;
using namespace ruz::test;

namespace {

const QString CurrentRecord = QStringLiteral("2.5|client.exe|client1024.exe|");
const qint64 ArchiveBytes = 6 << 20;

QStringList logBook(const DemoShard& shard) {
    const QString path = shard.launcher() + "Errorlog.dat";
    return QFile::exists(path) ? fileLines(path) : QStringList();
}

// The mirrors' URLs into the download folder's list; the shard signed again and the lists copied
// to the mirrors, as the staff upload them last.
void listMirrors(const DemoShard& shard, const QStringList& urls) {
    writeBytes(shard.download() + MirrorListFile, (urls.join("\r\n") + "\r\n").toLatin1());
    signAgain(shard);
    for (int k = 1; k <= 2; ++k)
        for (const QString& name : {MirrorListFile, LauncherFolder::ReleaseListFile,
                                    LauncherFolder::ReleaseSignatureFile, FirstArchive}) {
            QFile::remove(shard.mirror(k) + name);
            if (QFile::exists(shard.download() + name))
                QFile::copy(shard.download() + name, shard.mirror(k) + name);
        }
}

// The body bytes nginx sent for the first archive, from its access log (combined format).
qint64 archiveBytesSent(const Nginx& nginx) {
    qint64 sent = 0;
    static const QRegularExpression line(QStringLiteral("\"GET /patch-2\\.3 [^\"]*\" \\d+ (\\d+)"));
    auto it = line.globalMatch(nginx.accessLog());
    while (it.hasNext())
        sent += it.next().captured(1).toLongLong();
    return sent;
}

class DemoMirrors : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("http_proxy"); }
};

} // namespace

// Each bad mirror in turn beside a good one: the update ends ready, the signed release vouching
// for the archive's bytes, and the bad mirror is named once in the log book.
TEST_F(DemoMirrors, ABadMirrorIsNamedAndTheUpdateEndsReady) {
    struct Case {
        const char* what;
        // Spoils the folder of the second mirror.
        std::function<void(const DemoShard&)> spoil;
        // Serves it at this rate (KiB/s, 0: at once).
        int rateKiB = 0;
        // Stops it once pieces are arriving.
        bool dies = false;
    };
    const Case cases[] = {
        {"stale: another archive of the same name",
         [](const DemoShard& shard) {
             writeBytes(shard.mirror(2) + FirstArchive, randomBytes(ArchiveBytes / 2));
         }},
        {"a page in place of every file",
         [](const DemoShard& shard) {
             const QDir mirror(shard.mirror(2));
             for (const QString& name : mirror.entryList(QDir::Files))
                 writeBytes(mirror.filePath(name),
                            "<!DOCTYPE html>\r\n<html><body>Bitte anmelden</body></html>\r\n");
         }},
        {"slow", [](const DemoShard&) {}, 16},
        {"dies mid-transfer", [](const DemoShard&) {}, 512, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemoShard shard({"--mirrors", "2", "--tempo", "0"}, memoryTempPath());
        growFirstArchive(shard, ArchiveBytes);
        Nginx main(shard.download());
        Nginx good(shard.mirror(1));
        std::unique_ptr<Nginx> bad(c.rateKiB > 0
                                       ? new Nginx(Nginx::throttled(shard.mirror(2), c.rateKiB))
                                       : new Nginx(shard.mirror(2)));
        const QString badUrl = bad->url();
        listMirrors(shard, {good.url(), badUrl});
        c.spoil(shard);

        QProcess tool;
        tool.start(QStringLiteral(RUZ_TOOL_PATH), {"update", shard.launcher(), main.url()});
        ASSERT_TRUE(tool.waitForStarted());
        if (c.dies) {
            // Once pieces land, the mirror's server ends in the middle of its piece.
            const QString pieces = shard.launcher() + "Teildownloads/patch-2.3.stuecke";
            while (!QFileInfo::exists(pieces) && tool.state() == QProcess::Running)
                tool.waitForFinished(5);
            bad.reset();
        }
        ASSERT_TRUE(tool.waitForFinished(120000));
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        EXPECT_EQ(tool.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.trimmed().endsWith(ReadyText)) << out.toStdString();
        EXPECT_EQ(fileLines(shard.game() + "RUZivoduvLokal.txt"), QStringList{CurrentRecord});
        const QStringList log = logBook(shard);
        const QStringList named = linesContaining(log, badUrl);
        ASSERT_EQ(named.size(), 1) << log.join("\n").toStdString();
        EXPECT_TRUE(named.first().contains("Spiegel " + badUrl + " nicht mehr benutzt: "))
            << named.first().toStdString();
        EXPECT_TRUE(linesContaining(log, good.url()).isEmpty()) << log.join("\n").toStdString();
        EXPECT_TRUE(linesContaining(log, main.url()).isEmpty()) << log.join("\n").toStdString();
        EXPECT_GT(archiveBytesSent(good), 0);
    }
}

// The download folder does not answer; the launcher's own list names the mirrors.
TEST_F(DemoMirrors, WithTheDownloadFolderDownOnlyASignedShardUpdatesFromItsMirrors) {
    for (const bool signedShard : {true, false}) {
        SCOPED_TRACE(signedShard ? "signed" : "unsigned");
        DemoShard shard(signedShard ? QStringList{"--mirrors", "2"}
                                    : QStringList{"--mirrors", "2", "--unsigned"},
                        memoryTempPath());
        Nginx first(shard.mirror(1));
        Nginx second(shard.mirror(2));
        writeBytes(shard.launcher() + MirrorListFile,
                   (first.url() + "\r\n" + second.url() + "\r\n").toLatin1());
        const QString down = QString("http://127.0.0.1:%1/").arg(freeLoopbackPort());
        const RunResult r = ruzTool({"update", shard.launcher(), down});
        if (signedShard) {
            EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
            EXPECT_EQ(fileLines(shard.game() + "RUZivoduvLokal.txt"), QStringList{CurrentRecord});
            // The launcher's own list is still there for the next start.
            EXPECT_TRUE(QFile::exists(shard.launcher() + MirrorListFile));
        } else {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_TRUE(r.out.contains("Fehler beim Laden der Versionsdatei"))
                << r.out.toStdString();
            EXPECT_TRUE(first.accessLog().isEmpty() && second.accessLog().isEmpty());
        }
    }
}

// Killed while the archive arrives from three servers, the update goes on after a restart with
// the pieces on disk: over both runs the servers send the archive and no more than the pieces
// that were under way.
TEST_F(DemoMirrors, AKilledUpdateGoesOnWithThePiecesOnDisk) {
    DemoShard shard({"--mirrors", "2", "--tempo", "0"}, memoryTempPath());
    growFirstArchive(shard, ArchiveBytes);
    const qint64 size = QFileInfo(shard.download() + FirstArchive).size();
    // Slow enough that the kill comes in the middle.
    Nginx folder = Nginx::throttled(shard.download(), 512);
    Nginx first = Nginx::throttled(shard.mirror(1), 512);
    Nginx second = Nginx::throttled(shard.mirror(2), 512);
    listMirrors(shard, {first.url(), second.url()});

    QProcess tool;
    tool.start(QStringLiteral(RUZ_TOOL_PATH), {"update", shard.launcher(), folder.url()});
    ASSERT_TRUE(tool.waitForStarted());
    const QString pieces = shard.launcher() + "Teildownloads/patch-2.3.stuecke";
    auto piecesOnDisk = [&] {
        const QByteArray record = readBytes(pieces);
        return record.mid(record.lastIndexOf('\n') + 1).count('1');
    };
    while (tool.state() == QProcess::Running && (!QFileInfo::exists(pieces) || piecesOnDisk() < 6))
        tool.waitForFinished(5);
    test::signalProgram(tool, SIGKILL);
    tool.waitForFinished(10000);
    ASSERT_EQ(tool.exitStatus(), QProcess::CrashExit);

    const RunResult again = ruzTool({"update", shard.launcher(), folder.url()});
    ASSERT_EQ(again.exitCode, 0) << again.out.toStdString() << again.err.toStdString();
    EXPECT_EQ(fileLines(shard.game() + "RUZivoduvLokal.txt"), QStringList{CurrentRecord});
    EXPECT_TRUE(logBook(shard).isEmpty()) << logBook(shard).join("\n").toStdString();
    const qint64 sent =
        archiveBytesSent(folder) + archiveBytesSent(first) + archiveBytesSent(second);
    // At most a piece per server (the download folder and two mirrors) came twice.
    EXPECT_LT(sent, size + 3 * PieceSize);
}
