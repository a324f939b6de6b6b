// Signed releases against real servers: the demo shard, signed by ruz-tool, served by nginx
// (plain and https with the test's own CA) and through tinyproxy; the real window on the shard's
// launcher folder. Each refusal is made by changing what the server serves; the patch tool is a
// script that records its start before it hands over to the demo patch tool.
#include "core/folders.h"
#include "e2e_support.h"

#include "core/release_check.h"
#include "launch/settings_file.h"
#include "platform/textfile.h"
#include "support/proxy_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace ruz;
using namespace ruz::test;

namespace {

// Public: the cases of the refusal table reach the fixture's shard and helpers.
class SignedRelease : public ::testing::Test {
public:
    // Per-test folder holding the recording patcher, its start mark, and the keys and certificates
    // the tests create.
    QTemporaryDir work;
    // The recording patcher appends a line to this file, so the file's existence alone shows that
    // the patch tool was started.
    QString startMark;
    // Held by pointer so that makeShard can build a new shard on every loop pass. It is null until
    // makeShard is called.
    std::unique_ptr<DemoShard> shard;

    // Runs before every test, so the recording patcher exists before any shard is built.
    void SetUp() override {
        unsetenv("http_proxy");
        startMark = work.filePath("patcher-started");
        const QString patcher = work.filePath("recording-patcher");
        // The shell script appends "started" to the mark and then execs the demo patcher with its
        // arguments unchanged, so the update chain runs exactly as it would without the recording.
        writeBytes(patcher, "#!/bin/sh\necho started >> '" + startMark.toUtf8() + "'\nexec '" +
                                QByteArray(DEMO_PATCHER_PATH) + "' \"$@\"\n");
        // Adds the owner's execute bit so the script can be started as a program.
        QFile::setPermissions(patcher, QFile::permissions(patcher) | QFile::ExeOwner);
    }

    // Every shard uses the recording patcher; a test's own options are appended after the
    // --patcher pair.
    void makeShard(const QStringList& options = {}) {
        // The assignment destroys any previous shard before the new one takes its place.
        shard = std::make_unique<DemoShard>(
            QStringList{"--patcher", work.filePath("recording-patcher")} + options);
    }

    // Errorlog.dat in the launcher folder is read as ANSI text.
    QString logBook() const {
        return platform::fromAnsi(readBytes(shard->launcher() + "Errorlog.dat"));
    }

    // Re-signs the download folder's release list after `change` has edited it, with the shard's
    // own key: what staff would sign.
    void resign(const std::function<void(ReleaseList&)>& change) {
        const QString dl = shard->download();
        // A failing ASSERT inside this void helper returns only from resign; the test itself
        // carries on.
        auto list = parseReleaseList(readBytes(dl + LauncherFolder::ReleaseListFile));
        ASSERT_TRUE(list);
        change(*list);
        // The shard's own signing key is decoded, so the launcher's public key still matches the
        // new signature.
        const auto secret = decodeLine(readBytes(shard->root() + "shard/signing.key"), 32);
        ASSERT_TRUE(secret);
        // The signature covers exactly the bytes that are written, so the only difference from
        // what was served is the edit made by change.
        const QByteArray text = formatReleaseList(*list);
        writeBytes(dl + LauncherFolder::ReleaseListFile, text);
        // The signature is written as one encoded line ending in CRLF.
        writeBytes(dl + LauncherFolder::ReleaseSignatureFile,
                   encodeLine(signMessage(*secret, text)).toLatin1() + "\r\n");
    }

    // Runs the launcher until the chain rests on a yellow refusal; the game folder and the
    // patch tool are checked by the caller.
    void expectRefusal(const QString& url, const QString& logLine) {
        // A new window for each call, started on the shard's launcher folder with the given
        // server.
        LauncherWindow launcher(shard->launcher(), url);
        // Waits for a yellow status and the end of the update together, so the checks below see
        // the final state and not a passing one.
        ASSERT_TRUE(LauncherWindow::waitUntil([&] {
            return launcher->statusIsYellow() && updateEnded(*launcher);
        })) << launcher.status().toStdString();
        // Every refusal shows the same release-error headline; the log book line then tells the
        // cases apart.
        EXPECT_TRUE(launcher.status().startsWith("*** Fehler in der Freigabe ***"))
            << launcher.status().toStdString();
        // A refusal is shown in the status area and never in the error box.
        EXPECT_TRUE(launcher.errors.isEmpty()) << launcher.errors.join('\n').toStdString();
        EXPECT_TRUE(logBook().contains(logLine)) << logBook().toStdString();
        EXPECT_TRUE(launcher->settingsButton->isEnabled()) << "the settings stay reachable";
        EXPECT_FALSE(launcher->startButton->isEnabled()) << "no start on a refused release";
    }

    // Returns the result of the wait; the no-errors and not-yellow checks are recorded even when
    // the wait timed out.
    bool ranToReady(const QString& url) {
        LauncherWindow launcher(shard->launcher(), url);
        const bool ready = LauncherWindow::waitUntil([&] {
            return launcher.status() == ReadyText && launcher->startButton->isEnabled() &&
                   updateEnded(*launcher);
        });
        EXPECT_TRUE(launcher.errors.isEmpty()) << launcher.errors.join('\n').toStdString();
        EXPECT_FALSE(launcher->statusIsYellow()) << launcher.status().toStdString();
        return ready;
    }
};

} // namespace

// The same update runs twice, once directly and once through the proxy, each time with a new shard
// and server.
TEST_F(SignedRelease, UpdatesThroughNginxAndThroughAnAuthenticatingProxy) {
    for (const bool viaProxy : {false, true}) {
        makeShard();
        // The default demo shard places the public key in the launcher folder, and that key
        // switches the release check on.
        ASSERT_TRUE(QFileInfo::exists(shard->launcher() + LauncherFolder::PublicKeyFile));
        Nginx nginx(shard->download());
        std::unique_ptr<TinyProxy> proxy;
        if (viaProxy) {
            proxy = std::make_unique<TinyProxy>("spieler", "pr0xy-geheim");
            launch::SettingsValues settings;
            settings.proxyEnabled = true;
            settings.proxyHost = "127.0.0.1";
            settings.proxyPort = QString::number(proxy->port());
            settings.proxyUser = "spieler";
            settings.proxyPassword = "pr0xy-geheim";
            launch::settingsFile(settings).write(launch::settingsFilePath(shard->launcher()));
        }
        ASSERT_TRUE(ranToReady(nginx.url())) << (viaProxy ? "through the proxy" : "direct");
        EXPECT_EQ(fileLines(shard->game() + "RUZivoduvLokal.txt"),
                  QStringList{"2.5|client.exe|client1024.exe|"});
        EXPECT_TRUE(nginx.accessLog().contains("GET /RUZivoduvFreigabe.lst"));
        EXPECT_TRUE(nginx.accessLog().contains("GET /RUZivoduvFreigabe.sig"));
        // The launcher stores the sequence number of the list it accepted; the demo's list has 1.
        EXPECT_EQ(readNewestAccepted(shard->launcher()), 1u);
        EXPECT_TRUE(QFileInfo::exists(startMark));
        if (proxy) {
            EXPECT_TRUE(proxy->log().contains("RUZivoduvFreigabe.lst"))
                << proxy->log().toStdString();
        }
        // Removing the mark makes the next pass prove that its own run started the patch tool.
        QFile::remove(startMark);
    }
}

TEST_F(SignedRelease, RefusesATamperedReleaseBeforeAnythingIsUnpackedOrStarted) {
    struct Case {
        const char* name;
        std::function<void(SignedRelease&)> tamper;
        QString logLine;
    } cases[] = {
        {"archive with one byte changed",
         [](SignedRelease& t) {
             QByteArray archive = readBytes(t.shard->download() + "patch-2.3");
             // XOR with 0x01 flips the lowest bit of the middle byte, for example 0x41 becomes
             // 0x40. The size stays the same, so only a check of the content can catch the change.
             archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 0x01);
             writeBytes(t.shard->download() + "patch-2.3", archive);
         },
         "Datei patch-2.3 weicht von der Freigabeliste ab (Timer6)"},
        {"re-signed with another key",
         [](SignedRelease& t) {
             // Any earlier file at this path is removed before keygen writes a new key.
             const QString other = t.work.filePath("other.key");
             QFile::remove(other);
             ASSERT_EQ(ruzTool({"keygen", other}).exitCode, 0);
             // The folder is signed with the other key while the launcher still holds the shard's
             // public key, so the signature check fails.
             ASSERT_EQ(ruzTool({"sign", other, t.shard->download()}).exitCode, 0);
         },
         "Signatur der Freigabeliste ungültig (Timer1)"},
        {"older list than the one accepted",
         [](SignedRelease& t) {
             // The launcher accepted release 2 on an earlier run; the server serves release 1.
             platform::saveLines(t.shard->launcher() + LauncherFolder::NewestAcceptedFile, {"2"});
         },
         "Freigabeliste Folge 1 älter als die zuletzt angenommene (Timer1)"},
        {"expired list",
         [](SignedRelease& t) {
             // Re-signed properly with the shard's key but an expiry one hour in the past, so the
             // expiry is the only fault.
             t.resign([](ReleaseList& l) {
                 l.expires = QDateTime::currentDateTimeUtc().addSecs(-3600);
             });
         },
         "abgelaufen (Timer1)"},
        {"signature missing",
         [](SignedRelease& t) {
             // The list is left in place and only its signature is removed.
             QFile::remove(t.shard->download() + LauncherFolder::ReleaseSignatureFile);
         },
         "RUZivoduvFreigabe.sig auf dem Downloadserver nicht vorhanden (Timer1)"},
        {"archive missing from the list",
         [](SignedRelease& t) { t.resign([](ReleaseList& l) { l.files.remove("patch-2.3"); }); },
         "Datei patch-2.3 nicht in der Freigabeliste (Timer6)"},
    };
    // Each case gets a new shard and is tampered with before nginx starts serving it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeShard();
        c.tamper(*this);
        Nginx nginx(shard->download());
        // A snapshot of the game folder taken before the run proves that a refusal changes nothing
        // in it.
        const auto gameBefore = snapshot(shard->game());
        expectRefusal(nginx.url(), c.logLine);
        EXPECT_FALSE(QFileInfo::exists(startMark)) << "the patch tool was started";
        EXPECT_TRUE(snapshot(shard->game()) == gameBefore) << "the game folder changed";
        // The launcher folder holds no downloaded archive, patch or patch tool after a refusal.
        EXPECT_TRUE(QDir(shard->launcher())
                        .entryList({"*.zip", "*.pat", "DIDidorid.exe"}, QDir::Files)
                        .isEmpty());
        // A refused archive has no ending the clean-up knows; it goes at once all the same.
        EXPECT_FALSE(QFileInfo::exists(shard->launcher() + "patch-2.3"));
    }
}

TEST_F(SignedRelease, StaffSignAFolderAndTheLauncherRefusesAFileChangedAfterwards) {
    // An unsigned shard comes with no public key. The test creates a staff key, signs the folder
    // and installs the key itself.
    makeShard({"--unsigned"});
    ASSERT_FALSE(QFileInfo::exists(shard->launcher() + LauncherFolder::PublicKeyFile));
    const QString key = work.filePath("staff.key");
    const RunResult keygen = ruzTool({"keygen", key});
    ASSERT_EQ(keygen.exitCode, 0);
    ASSERT_EQ(ruzTool({"sign", key, shard->download()}).exitCode, 0);
    // The standard output of keygen is written as the launcher's public key file.
    writeBytes(shard->launcher() + LauncherFolder::PublicKeyFile, keygen.out.toLatin1());

    QByteArray list = readBytes(shard->download() + "CRC32liste.txt");
    // The CRC list is edited after signing, so its content no longer matches the hash recorded in
    // the signed list.
    list.replace("2.4|v2.4.crc|0|", "2.4|v2.4.crc|1|");
    writeBytes(shard->download() + "CRC32liste.txt", list);
    Nginx nginx(shard->download());
    const auto gameBefore = snapshot(shard->game());
    expectRefusal(nginx.url(), "Datei CRC32liste.txt weicht von der Freigabeliste ab (Timer6)");
    EXPECT_FALSE(QFileInfo::exists(startMark));
    EXPECT_TRUE(snapshot(shard->game()) == gameBefore);
}

TEST_F(SignedRelease, WithoutAKeyTheLauncherChecksNothingEvenBesideAReleaseList) {
    // An unsigned shard: no public key is present in the launcher folder.
    makeShard({"--unsigned"});
    const QString key = work.filePath("staff.key");
    ASSERT_EQ(ruzTool({"keygen", key}).exitCode, 0);
    ASSERT_EQ(ruzTool({"sign", key, shard->download()}).exitCode, 0);
    // The signature is replaced with nonsense; without a key in the launcher folder it is never
    // even fetched.
    writeBytes(shard->download() + LauncherFolder::ReleaseSignatureFile, "kaputt\r\n");
    Nginx nginx(shard->download());
    ASSERT_TRUE(ranToReady(nginx.url()));
    // The launcher asked for no release list and no signature.
    EXPECT_FALSE(nginx.accessLog().contains("RUZivoduvFreigabe"));
    // With no list accepted, no newest-accepted file is written.
    EXPECT_FALSE(QFileInfo::exists(shard->launcher() + LauncherFolder::NewestAcceptedFile));
    EXPECT_TRUE(QFileInfo::exists(startMark));
}

TEST_F(SignedRelease, UpdatesOverHttpsWithTheShardsOwnCa) {
    makeShard();
    const QString d = work.path() + "/";
    // ASSERT_EQ inside the lambda ends only that call; the failure is still recorded against the
    // test.
    const auto openssl = [](const QStringList& args) {
        const RunResult r = run("openssl", args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    };
    // A self-signed CA with an unencrypted P-256 key (-nodes), valid for two days.
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "2", "-subj",
             "/CN=Shard Test CA"});
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "server.key", "-out", d + "server.csr", "-subj", "/CN=127.0.0.1"});
    // The subjectAltName IP entry is what matches the certificate to a URL that names the address
    // 127.0.0.1.
    writeBytes(d + "ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    // The CA signs the server certificate. -CAcreateserial writes the serial file the CA needs.
    openssl({"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
             "-CAcreateserial", "-out", d + "server.pem", "-days", "2", "-extfile", d + "ext.cnf"});
    // Given a certificate and a key, nginx serves https, which the next line confirms.
    Nginx nginx(shard->download(), d + "server.pem", d + "server.key");
    ASSERT_TRUE(nginx.url().startsWith("https://"));

    {
        // Without the CA the certificate check fails and ends the chain in the stage's message,
        // never in the error box; the log book names the host and the reason. Nothing is
        // fetched, nothing runs.
        LauncherWindow launcher(shard->launcher(), nginx.url());
        // Waits for either outcome, an error box or a yellow status, so a wrong outcome also ends
        // the wait; the checks below then tell the two apart.
        ASSERT_TRUE(LauncherWindow::waitUntil([&] {
            return (!launcher.errors.isEmpty() || launcher->statusIsYellow()) &&
                   updateEnded(*launcher);
        })) << launcher.status().toStdString();
        EXPECT_TRUE(launcher.errors.isEmpty()) << launcher.errors.join('\n').toStdString();
        EXPECT_TRUE(launcher->statusIsYellow());
        EXPECT_TRUE(launcher->settingsButton->isEnabled());
        EXPECT_TRUE(logBook().contains("https://127.0.0.1:")) << logBook().toStdString();
        EXPECT_TRUE(logBook().contains("certificate")) << logBook().toStdString();
        EXPECT_FALSE(QFileInfo::exists(startMark));
        // No request reached nginx, because the handshake failed before any GET could be sent.
        EXPECT_FALSE(nginx.accessLog().contains("GET /"));
    }
    // With the CA file in the launcher folder, the second run trusts the server certificate.
    QFile::copy(d + "ca.pem", shard->launcher() + "RUZivoduvCA.pem");
    ASSERT_TRUE(ranToReady(nginx.url()));
    EXPECT_TRUE(QFileInfo::exists(startMark));
    // Over https the signed release is checked as well, signature included.
    EXPECT_TRUE(nginx.accessLog().contains("GET /RUZivoduvFreigabe.sig"));
}
