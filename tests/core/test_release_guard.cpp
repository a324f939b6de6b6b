// The release guard over a stand-in download service whose downloads copy files from a folder that
// plays the shard's download folder: the list is fetched once per run, each refusal is worded for
// the player and the log book, and without a key nothing is fetched at all.
#include "core/release_guard.h"
#include "platform/error.h"
#include "support/fake_roles.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

const QDateTime Now(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);

class ReleaseGuardTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString server, starter;
    ruz::test::FakeDownloads host;
    QStringList fetched;
    KeyPair staff = generateKeyPair();

    void SetUp() override {
        server = root.filePath("server") + "/";
        starter = root.filePath("launcher") + "/";
        QDir().mkpath(server);
        QDir().mkpath(starter);
        host.sizeQueryAnswer = [this](const QString& name) -> qint32 {
            return QFile::exists(server + name) ? qint32(QFileInfo(server + name).size()) : -1;
        };
        host.downloadAnswer = [this](const QString& name, const QString& local) {
            fetched.append(name);
            writeBytes(local, readBytes(server + name));
            return true;
        };
        writeBytes(server + "CRC32liste.txt", "2.3|v2.3.crc|1|||2.3|\r\n");
        writeBytes(server + "patch-2.3", "archive");
    }

    void publish(quint64 sequence, const QDateTime& expires, const KeyPair& signer,
                 const QStringList& leaveOut = {}) {
        ReleaseList list;
        list.sequence = sequence;
        list.expires = expires;
        for (const QString& name : {QString("CRC32liste.txt"), QString("patch-2.3")}) {
            if (leaveOut.contains(name))
                continue;
            const FileDigest d = digestFile(server + name);
            list.files.insert(name, {d.size, d.sha256});
        }
        const QByteArray text = formatReleaseList(list);
        writeBytes(server + LauncherFolder::ReleaseListFile, text);
        writeBytes(server + LauncherFolder::ReleaseSignatureFile,
                   encodeLine(signMessage(signer.secretKey, text)).toLatin1() + "\r\n");
    }

    // The file as the stage would have fetched it beside the launcher.
    std::optional<ReleaseRefusal> use(ReleaseGuard& guard, const QString& name) {
        writeBytes(starter + name, readBytes(server + name));
        return guard.refuse(name, starter + name, "Timer6");
    }

    // Waits for an upload in progress without a pause; the attempts stay as shipped.
    ReleaseGuard guard() {
        ReleaseGuard g(
            LauncherFolder(starter), host, report, [] {}, encodeLine(staff.publicKey),
            [] { return Now; });
        g.setShardUpdateWait({ShardUpdateWait().attempts, std::chrono::milliseconds(0)});
        return g;
    }
    ruz::test::FakeReport report;
    QStringList& logged = report.logLines;
};

} // namespace

TEST_F(ReleaseGuardTest, FetchesTheListOncePerRunAndPassesListedFiles) {
    publish(4, Now.addDays(1), staff);
    ReleaseGuard g = guard();
    EXPECT_FALSE(use(g, "CRC32liste.txt"));
    EXPECT_FALSE(use(g, "patch-2.3"));
    EXPECT_EQ(fetched,
              QStringList({LauncherFolder::ReleaseListFile, LauncherFolder::ReleaseSignatureFile}));
    EXPECT_EQ(readNewestAccepted(starter), 4u);
    EXPECT_FALSE(QFile::exists(starter + LauncherFolder::ReleaseListFile));
    EXPECT_FALSE(QFile::exists(starter + LauncherFolder::ReleaseSignatureFile));

    g.forget();
    EXPECT_FALSE(use(g, "patch-2.3"));
    EXPECT_EQ(fetched.size(), 4) << "a new run fetches the list again";
}

TEST_F(ReleaseGuardTest, WordsEachRefusalForThePlayerAndTheLogBook) {
    const KeyPair other = generateKeyPair();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString file;
        QString logLine;
    } cases[] = {
        {"archive changed",
         [&] {
             publish(5, Now.addDays(1), staff);
             writeBytes(server + "patch-2.3", "archivE");
         },
         "patch-2.3", "Datei patch-2.3 weicht von der Freigabeliste ab (Timer6)"},
        {"signed with another key", [&] { publish(5, Now.addDays(1), other); }, "patch-2.3",
         "Signatur der Freigabeliste ungültig (Timer6)"},
        {"older than accepted",
         [&] {
             recordAccepted(starter, 6);
             publish(5, Now.addDays(1), staff);
         },
         "patch-2.3", "Freigabeliste Folge 5 älter als die zuletzt angenommene (Timer6)"},
        {"expired", [&] { publish(5, Now.addSecs(-60), staff); }, "patch-2.3",
         "Freigabeliste Folge 5 am 16.12.2026 11:59 UTC abgelaufen (Timer6)"},
        {"signature missing",
         [&] {
             publish(5, Now.addDays(1), staff);
             QFile::remove(server + LauncherFolder::ReleaseSignatureFile);
         },
         "patch-2.3",
         "Freigabeliste RUZivoduvFreigabe.lst oder RUZivoduvFreigabe.sig auf dem Downloadserver "
         "nicht vorhanden (Timer6)"},
        {"not in the list", [&] { publish(5, Now.addDays(1), staff, {"patch-2.3"}); }, "patch-2.3",
         "Datei patch-2.3 nicht in der Freigabeliste (Timer6)"},
    };
    for (const Case& c : cases) {
        SetUp();
        QFile::remove(starter + LauncherFolder::NewestAcceptedFile);
        c.arrange();
        ReleaseGuard g = guard();
        const auto refusal = use(g, c.file);
        ASSERT_TRUE(refusal) << c.name;
        EXPECT_EQ(refusal->logLine, c.logLine) << c.name;
        EXPECT_TRUE(refusal->message.startsWith("*** Fehler in der Freigabe ***\r\n")) << c.name;
        EXPECT_TRUE(refusal->message.contains("Aus Sicherheitsgründen wird nichts installiert."))
            << c.name;
        EXPECT_LE(readNewestAccepted(starter), 6u) << c.name;
    }
}

// A list that could not be fetched for want of a connection is the connection's failure, which
// the stage words as its own, never the security alarm; a list that is not there is the alarm.
TEST_F(ReleaseGuardTest, AListThatDidNotArriveIsAConnectionFailureNotTheAlarm) {
    struct Case {
        const char* name;
        std::function<RemoteSize()> size;
        std::function<DownloadEnd()> end;
        bool unreachable;
    } cases[] = {
        {"no connection",
         [] {
             return RemoteSize{RemoteSize::Kind::NoAnswer, 0, true, "refused"};
         },
         {},
         true},
        {"a broken reply or a refusing proxy",
         [] {
             return RemoteSize{RemoteSize::Kind::NoAnswer, 0, false, "garbled"};
         },
         {},
         true},
        {"the transfer broke off",
         [] {
             return RemoteSize{RemoteSize::Kind::Known, 10, false, {}};
         },
         []() -> DownloadEnd { throw Error(QStringLiteral("Verbindung abgebrochen")); }, true},
        {"the download broke",
         [] {
             return RemoteSize{RemoteSize::Kind::Known, 10, false, {}};
         },
         [] { return DownloadEnd::Broken; }, true},
        {"not on the server",
         [] {
             return RemoteSize{RemoteSize::Kind::Missing, 0, false, "404 Not Found"};
         },
         {},
         false},
    };
    class ListDownloads : public ruz::test::FakeDownloads {
    public:
        std::function<RemoteSize()> size;
        std::function<DownloadEnd()> end;
        RemoteSize sizeQuery(const QString& name, SizeQuestion question) override {
            if (name == LauncherFolder::ReleaseListFile)
                return size();
            return FakeDownloads::sizeQuery(name, question);
        }
        DownloadEnd download(const QString& name, const QString& localPath,
                             qint64 maxSize) override {
            if (name == LauncherFolder::ReleaseListFile && end)
                return end();
            return FakeDownloads::download(name, localPath, maxSize);
        }
    };
    for (const Case& c : cases) {
        ListDownloads downloads;
        downloads.size = c.size;
        downloads.end = c.end;
        ReleaseGuard g(
            LauncherFolder(starter), downloads, report, [] {}, encodeLine(staff.publicKey),
            [] { return Now; });
        g.setShardUpdateWait({0, std::chrono::milliseconds(0)});
        writeBytes(starter + "patch-2.3", readBytes(server + "patch-2.3"));
        const auto refusal = g.refuse("patch-2.3", starter + "patch-2.3", "Timer6");
        ASSERT_TRUE(refusal) << c.name;
        EXPECT_EQ(refusal->unreachable, c.unreachable) << c.name;
        EXPECT_EQ(refusal->message.contains("Aus Sicherheitsgründen"), !c.unreachable) << c.name;
    }
}

TEST_F(ReleaseGuardTest, WithoutAKeyFetchesNothingAndRefusesNothing) {
    publish(5, Now.addSecs(-60), staff); // expired: a key would refuse it
    ReleaseGuard off(
        LauncherFolder(starter), host, report, [] {}, std::nullopt);
    EXPECT_FALSE(off.active());
    EXPECT_FALSE(use(off, "patch-2.3"));
    EXPECT_FALSE(refuseUnreleased(nullptr, "patch-2.3", starter + "patch-2.3", "Timer6"));
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_FALSE(QFile::exists(starter + LauncherFolder::NewestAcceptedFile));

    ReleaseGuard unreadable(
        LauncherFolder(starter), host, report, [] {}, QString());
    const auto refusal = use(unreadable, "patch-2.3");
    ASSERT_TRUE(refusal) << "a key file that cannot be read never turns the check off";
    EXPECT_EQ(refusal->logLine, "Schlüsseldatei RUZivoduvSchluessel.pub unlesbar (Timer6)");
}

// A file hashed as it arrived is checked by that digest, without reading it again; a file the
// download service has no digest for is read.
TEST_F(ReleaseGuardTest, ChecksTheDigestStreamedDuringTheDownloadAndReadsOnlyFilesWithout) {
    publish(4, Now.addDays(1), staff);
    const FileDigest archive = digestFile(server + "patch-2.3");
    std::optional<FileDigest> streamed;
    QStringList asked;
    host.finishedDigestAnswer = [&](const QString& name, const QString& localPath) {
        asked << name + " -> " + localPath;
        return name == "patch-2.3" ? streamed : std::nullopt;
    };
    ReleaseGuard g = guard();

    // The archive's bytes as they arrived match the list; the file is not read (there is none).
    streamed = archive;
    EXPECT_FALSE(g.refuse("patch-2.3", starter + "patch-2.3", "Timer6"));
    EXPECT_EQ(asked, QStringList{"patch-2.3 -> " + starter + "patch-2.3"});

    // Other bytes arrived than the list names: refused, though the file on disk matches it.
    writeBytes(starter + "patch-2.3", readBytes(server + "patch-2.3"));
    streamed = FileDigest{archive.size, digestFile(server + "CRC32liste.txt").sha256};
    const auto refusal = g.refuse("patch-2.3", starter + "patch-2.3", "Timer6");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->logLine, "Datei patch-2.3 weicht von der Freigabeliste ab (Timer6)");

    // Without a streamed digest the file itself is checked.
    EXPECT_FALSE(use(g, "CRC32liste.txt"));
    writeBytes(starter + "CRC32liste.txt", "2.3|v2.3.crc|2|||2.3|\r\n");
    EXPECT_TRUE(g.refuse("CRC32liste.txt", starter + "CRC32liste.txt", "Timer6"));
}

// The staff upload the new archive, then the new list: a launcher that fetched the list between
// the two sees an archive that the list it holds does not name. It fetches the list again.
TEST_F(ReleaseGuardTest, AFileNewerThanTheListIsCheckedAgainstTheListUploadedAMomentLater) {
    publish(4, Now.addDays(1), staff);
    writeBytes(server + "patch-2.3", "archive, next release");
    int listsServed = 0;
    const auto serve = host.downloadAnswer;
    host.downloadAnswer = [&](const QString& name, const QString& local) {
        const bool done = serve(name, local);
        if (name == LauncherFolder::ReleaseSignatureFile && ++listsServed == 1)
            publish(5, Now.addDays(1), staff); // the upload's last step, just after the fetch
        return done;
    };
    ReleaseGuard g = guard();
    EXPECT_FALSE(use(g, "patch-2.3"));
    EXPECT_EQ(listsServed, 2);
    EXPECT_EQ(readNewestAccepted(starter), 5u);
    EXPECT_EQ(logged, QStringList{"Freigabeliste passt nicht zu Datei patch-2.3, der Shard wird "
                                  "wohl gerade aktualisiert: neuer Abruf der Liste in 0 s "
                                  "(Versuch 1 von 3) (Timer6)"});
}

TEST_F(ReleaseGuardTest, GivesUpOnAFileTheListNeverNamesAfterABoundedNumberOfFetches) {
    publish(4, Now.addDays(1), staff);
    writeBytes(server + "patch-2.3", "tampered");
    ReleaseGuard g = guard();
    const auto refusal = use(g, "patch-2.3");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->logLine, "Datei patch-2.3 weicht von der Freigabeliste ab (Timer6)");
    EXPECT_EQ(fetched.count(LauncherFolder::ReleaseListFile), 4)
        << "the first fetch and three more";
    EXPECT_EQ(logged.size(), 3);
    EXPECT_TRUE(logged.last().contains("(Versuch 3 von 3)")) << logged.last().toStdString();

    // An expired or older list is no upload in progress: refused at once.
    SetUp();
    fetched.clear();
    recordAccepted(starter, 6);
    publish(5, Now.addDays(1), staff);
    ReleaseGuard older = guard();
    const auto old = use(older, "patch-2.3");
    ASSERT_TRUE(old);
    EXPECT_EQ(fetched.count(LauncherFolder::ReleaseListFile), 1);
    EXPECT_TRUE(old->message.contains("Zuletzt angenommen wurde Folge 6; der Staff setzt die Folge "
                                      "mit „ruz-tool sign --sequence 7“ darüber."))
        << old->message.toStdString();
}
