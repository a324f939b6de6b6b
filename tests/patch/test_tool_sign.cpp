// ruz-tool keygen and sign, run as the staff run them; what they write is read back with the
// launcher's own check.
#include "core/folders.h"
#include "core/release_check.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz;
using ruz::test::ProgramRun;
using ruz::test::readBytes;
using ruz::test::runRuzTool;
using ruz::test::writeBytes;

namespace {

// Each test gets its own temporary folder with a small download folder and a new key pair.
class ToolSign : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString key, download;
    QString publicKey;

    // The folder is no whole download folder (no version file, an archive no record names), so
    // each sign here is told to sign it as it is: --force.
    void SetUp() override {
        key = root.filePath("shard.key");
        download = root.filePath("download") + "/";
        QDir().mkpath(download);
        // A one-version list, its CRC file and a 300000-byte archive: three files for sign to
        // cover.
        writeBytes(download + "CRC32liste.txt", "2.3|v2.3.crc|1|||2.3|\r\n");
        writeBytes(download + "v2.3.crc", "Skills.mul|1|2|\r\n");
        writeBytes(download + "patch-2.3", QByteArray(300000, 'p'));
        const ProgramRun keygen = runRuzTool({"keygen", key});
        ASSERT_EQ(keygen.exitCode, 0) << keygen.err.constData();
        // keygen writes the secret key to key and prints the public key on stdout, kept here for
        // the launcher's check.
        publicKey = QString::fromLatin1(keygen.out.trimmed());
    }

    // Reads the written list and signature back with the launcher's own check at the current time;
    // with newestAccepted left at 0 any signed sequence passes.
    ReleaseVerdict check(quint64 newestAccepted = 0) {
        return checkRelease(publicKey, readBytes(download + LauncherFolder::ReleaseListFile),
                            readBytes(download + LauncherFolder::ReleaseSignatureFile),
                            newestAccepted, QDateTime::currentDateTimeUtc());
    }
    FileDigest digestOf(const QString& name) { return digestFile(download + name); }
};

} // namespace

TEST_F(ToolSign, KeygenWritesAnOwnerOnlyKeyAndPrintsOneLine) {
    // QFileInfo folds the current user's bits into the User flags; with those masked out, only
    // reading and writing by the owner may remain.
    EXPECT_EQ(QFileInfo(key).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(QFileInfo(key).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther));
    // The printed key must decode as one line holding Ed25519KeySize bytes.
    EXPECT_TRUE(decodeLine(publicKey.toLatin1(), Ed25519KeySize)) << publicKey.toStdString();
    EXPECT_FALSE(publicKey.contains(u'\n'));

    const QByteArray before = readBytes(key);
    // A second keygen on the same path fails with status 1, leaves the key's bytes alone and
    // prints no public key.
    const ProgramRun again = runRuzTool({"keygen", key});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(readBytes(key), before) << "an existing key is never overwritten";
    EXPECT_TRUE(again.out.isEmpty());

    // No path: a usage error, status 2.
    EXPECT_EQ(runRuzTool({"keygen"}).exitCode, 2);
}

TEST_F(ToolSign, SignsEveryFileOfTheFolderSoThatTheLauncherAcceptsIt) {
    const ProgramRun sign = runRuzTool({"sign", key, download, "--force"});
    ASSERT_EQ(sign.exitCode, 0) << sign.err.constData();
    const ReleaseVerdict v = check();
    ASSERT_EQ(v.refusal, Refusal::None);
    // The first signature of a folder with no release list is sequence 1.
    EXPECT_EQ(v.list.sequence, 1u);
    // The list and signature files themselves are not among the signed files, whose names come
    // back in sorted order.
    EXPECT_EQ(v.list.files.keys(), QStringList({"CRC32liste.txt", "patch-2.3", "v2.3.crc"}));
    for (const QString& name : v.list.files.keys())
        EXPECT_EQ(checkFile(v.list, name, digestOf(name)), Refusal::None) << name.toStdString();
    const qint64 days = QDateTime::currentDateTimeUtc().daysTo(v.list.expires);
    // daysTo counts whole days, so a 30-day expiry read a moment after signing may give 29.
    EXPECT_TRUE(days >= 29 && days <= 30) << days;

    // One byte of the archive changed after signing.
    QByteArray archive = readBytes(download + "patch-2.3");
    // Byte 150000 lies in the middle of the 300000-byte archive; the size stays, so only the
    // digest differs.
    archive[150000] = 'q';
    writeBytes(download + "patch-2.3", archive);
    EXPECT_EQ(checkFile(v.list, "patch-2.3", digestOf("patch-2.3")), Refusal::Different);
}

TEST_F(ToolSign, CountsTheSequenceOnOrTakesTheGivenOne) {
    struct Step {
        QStringList extra;
        int exitCode;
        quint64 sequence;
        qint64 days;
    } steps[] = {
        {{}, 0, 1, 30},
        {{"--expires", "7"}, 0, 2, 7},
        {{"--sequence", "40"}, 0, 40, 30},
        {{}, 0, 41, 30},
        {{"--expires", "0"}, 2, 41, 30},
        {{"--sequence", "x"}, 2, 41, 30},
        {{"--unknown"}, 2, 41, 30},
    };
    // Steps run in order on the same folder, each after the previous signature; the refused steps
    // with status 2 leave the last one, so sequence 41 and 30 days remain.
    for (const Step& step : steps) {
        const ProgramRun run =
            runRuzTool(QStringList{"sign", key, download, "--force"} + step.extra);
        EXPECT_EQ(run.exitCode, step.exitCode) << step.extra.join(' ').toStdString();
        const ReleaseVerdict v = check();
        EXPECT_EQ(v.refusal, Refusal::None);
        EXPECT_EQ(v.list.sequence, step.sequence) << step.extra.join(' ').toStdString();
        const qint64 days = QDateTime::currentDateTimeUtc().daysTo(v.list.expires);
        // One day less is allowed for whole-day rounding.
        EXPECT_TRUE(days == step.days || days == step.days - 1) << days;
        EXPECT_FALSE(v.list.files.contains(LauncherFolder::ReleaseListFile));
        EXPECT_FALSE(v.list.files.contains(LauncherFolder::ReleaseSignatureFile));
    }
}

TEST_F(ToolSign, RefusesWhatItCannotSignHonestly) {
    writeBytes(root.filePath("broken.key"), "not a key\n");
    EXPECT_EQ(runRuzTool({"sign", root.filePath("broken.key"), download, "--force"}).exitCode, 1);
    EXPECT_EQ(runRuzTool({"sign", root.filePath("missing.key"), download, "--force"}).exitCode, 1);
    EXPECT_EQ(runRuzTool({"sign", key, root.filePath("no-folder"), "--force"}).exitCode, 1);
    // None of these failing runs wrote a release list.
    EXPECT_FALSE(QFileInfo::exists(download + LauncherFolder::ReleaseListFile));

    writeBytes(download + LauncherFolder::ReleaseListFile, "something else\r\n");
    const ProgramRun garbled = runRuzTool({"sign", key, download, "--force"});
    // With the release list unreadable, the previous sequence is unknown, so sign refuses and its
    // message points to --sequence.
    EXPECT_EQ(garbled.exitCode, 1) << "the next sequence number cannot be known";
    EXPECT_TRUE(garbled.err.contains("--sequence")) << garbled.err.constData();
    EXPECT_EQ(runRuzTool({"sign", key, download, "--sequence", "9", "--force"}).exitCode, 0);
    EXPECT_EQ(check().list.sequence, 9u);
}
