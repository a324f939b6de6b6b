// The publishing library called directly: the game folder's files as mkcrc, release and store
// take them (the files the launcher and the game write left out, links out of the folder
// skipped), the key that sign takes and the sequence it remembers, the store check, and the
// release's words for what is missing.
#include "core/folders.h"
#include "core/signing.h"
#include "patch/crc32.h"
#include "platform/error.h"
#include "publish/download_folder_check.h"
#include "publish/game_files.h"
#include "publish/release.h"
#include "publish/sign.h"
#include "publish/store.h"
#include "publish/version_crc.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz;
using namespace ruz::publish;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

// Each test gets a fresh temporary root holding a game folder, an empty download folder and a
// folder outside the game that links point into.
class Publishing : public ::testing::Test {
protected:
    QTemporaryDir root;
    // Each path ends with "/", so file names are appended to it directly.
    QString game, download, outside;

    void SetUp() override {
        game = root.filePath("game") + "/";
        download = root.filePath("download") + "/";
        outside = root.filePath("outside") + "/";
        QDir().mkpath(download);
        writeBytes(game + "Skills.mul", "skills");
        writeBytes(game + "Data/Map0.mul", "map");
        writeBytes(game + "client.exe", "client");
        // Both clients hold the same bytes, so the store keeps one content for the two of them.
        writeBytes(game + "client1024.exe", "client");
        // Written by the launcher, the patch tool's finish and the game in every game folder.
        for (const QString& name : GameFolder::writtenFiles())
            writeBytes(game + name, "AcctPassword=geheim\r\n");
        writeBytes(outside + "secret.txt", "the shard's database password");
        // A file link and a folder link out of the game folder, both of which must be skipped, and
        // a link inside the folder that counts as a game file.
        QFile::link(outside + "secret.txt", game + "Secret.txt");
        QFile::link(outside, game + "Elsewhere");
        QFile::link(game + "Skills.mul", game + "SkillsLink.mul"); // inside: followed
    }

    static SignResult sign(const QString& key, const QString& folder,
                           std::optional<quint64> sequence = std::nullopt) {
        SignRequest request;
        request.secretKeyFile = key;
        request.downloadFolder = folder;
        request.sequence = sequence;
        return signFolder(request);
    }

    // Returns the message of a thrown Error, or an empty string when nothing is thrown; other
    // exceptions pass through to the test.
    template <typename F> static QString errorOf(F&& f) {
        try {
            f();
        } catch (const Error& e) {
            return e.message();
        }
        return {};
    }
};

} // namespace

TEST_F(Publishing, TheGameFilesLeaveOutWhatPlayersWriteAndLinksOutOfTheFolder) {
    const GameFiles files = gameFiles(game);
    // Sorted, with backslashes in subfolder names; the inside link counts as its own name.
    EXPECT_EQ(files.names, QStringList({"client.exe", "client1024.exe", "Data\\Map0.mul",
                                        "Skills.mul", "SkillsLink.mul"}));
    EXPECT_EQ(files.leftOut, QStringList({"login.cfg", "patpat.def", "RUZivoduvLokal.txt", "uo.cfg",
                                          "uopatch.exe", "uopatch.xxx"}));
    EXPECT_EQ(files.skippedLinks, QStringList({"Elsewhere", "Secret.txt"}));
    // One line for each of the five game files.
    EXPECT_EQ(versionCrc(game).lines.size(), 5);
    // Naming a skipped link explicitly is an error, not a silent skip.
    EXPECT_FALSE(errorOf([&] { versionCrcOf(game, {"Secret.txt"}); }).isEmpty());
}

TEST_F(Publishing, TheStoreHoldsNoAccountAndNoLinkedSecret) {
    const StoreResult stored = storeGameFolder(game, download);
    // Three contents: skills (shared by Skills.mul and SkillsLink.mul), map, and the client shared
    // by both programs.
    EXPECT_EQ(stored.added, 3); // the two clients are one content, the inside link another name
    EXPECT_EQ(stored.leftOut.size(), GameFolder::writtenFiles().size());
    EXPECT_EQ(stored.skippedLinks, QStringList({"Elsewhere", "Secret.txt"}));
    const QByteArray account = "AcctPassword=geheim\r\n";
    const QByteArray secret = "the shard's database password";
    for (const QByteArray& bytes : {account, secret}) {
        patch::Crc32 crc;
        crc.update(bytes.constData(), std::size_t(bytes.size()));
        // A stored file is named after the CRC and the length of its bytes, so neither the account
        // text nor the secret may appear under such a name.
        EXPECT_FALSE(QFile::exists(download + "RUZivoduvSpeicher/" +
                                   QStringLiteral("%1-%2.gz").arg(crc.value()).arg(bytes.size())));
    }
}

TEST_F(Publishing, SignTakesOnlyASecretKeyAndChecksWhatItWrote) {
    const QString key = root.filePath("shard.key");
    const QString publicLine = makeKeyPair(key);
    release({download, game, "1", {}, {}, {}, {}, {}});
    const QString publicFile = root.filePath("RUZivoduvSchluessel.pub");
    writeBytes(publicFile, publicLine.toLatin1() + "\r\n");
    // Owner-only permissions do not save a key file named as a public key.
    QFile::setPermissions(publicFile, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(errorOf([&] { sign(publicFile, download); }).contains("public key file"));
    // Under another name, but readable by all, as a public key file is.
    const QString renamed = root.filePath("shard-key.txt");
    writeBytes(renamed, publicLine.toLatin1() + "\r\n");
    QFile::setPermissions(renamed, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    EXPECT_TRUE(errorOf([&] { sign(renamed, download); }).contains("readable by others"));

    const SignResult first = sign(key, download);
    EXPECT_EQ(first.list.sequence, 1u);
    EXPECT_TRUE(signatureProblem(download, publicFile).isEmpty());
    // Owner-only and under a secret-looking name: the folder's signature tells it apart.
    const QString hidden = root.filePath("hidden.key");
    writeBytes(hidden, publicLine.toLatin1() + "\r\n");
    QFile::setPermissions(hidden, QFile::ReadOwner | QFile::WriteOwner);
    // The same public line under a secret-looking name passes the name and permission checks, and
    // is caught only because it matches the public key of the signature already in the folder.
    EXPECT_TRUE(
        errorOf([&] { sign(hidden, download); }).contains("public key of the folder's signature"));

    const QString other = root.filePath("other.key");
    const QString otherPublic = root.filePath("other.pub");
    writeBytes(otherPublic, makeKeyPair(other).toLatin1() + "\r\n");
    // The first sign succeeded under shard.key, so a newly made key pair does not match the
    // signature.
    EXPECT_TRUE(signatureProblem(download, otherPublic).contains("not valid for the key"));
}

TEST_F(Publishing, SignNeverGoesBelowTheHighestSequenceOfItsKeyUnlessToldEachTime) {
    const QString key = root.filePath("shard.key");
    makeKeyPair(key);
    release({download, game, "1", {}, {}, {}, {}, {}});
    for (quint64 expected : {1u, 2u, 3u})
        EXPECT_EQ(sign(key, download).list.sequence, expected);
    const SignResult told = sign(key, download, 1);
    EXPECT_EQ(told.list.sequence, 1u);
    ASSERT_EQ(told.warnings.size(), 2) << told.warnings.join('\n').toStdString();
    // Going below the key's highest sequence is allowed when asked for, with a warning naming that
    // highest sequence.
    EXPECT_TRUE(told.warnings[1].contains("below Folge 3, which this key has signed"));
    // The next sign without a sequence resumes above the highest ever signed (3), giving 4 rather
    // than 2.
    EXPECT_EQ(sign(key, download).list.sequence, 4u);
    EXPECT_EQ(readBytes(sequenceRecordOf(key)), "4\r\n");
}

TEST_F(Publishing, TheStoreCheckNamesEachBadStoredFileAndWhatEachVersionLacks) {
    release({download, game, "1", {}, {}, {}, {}, {}});
    storeGameFolder(game, download);
    StoreCheck fine = checkStore(download);
    ASSERT_EQ(fine.versions.size(), 1);
    EXPECT_TRUE(fine.versions[0].canMend());
    EXPECT_TRUE(fine.faults.isEmpty());

    const QString store = download + "RUZivoduvSpeicher/";
    const auto storedName = [](const QByteArray& bytes) {
        patch::Crc32 crc;
        crc.update(bytes.constData(), std::size_t(bytes.size()));
        return QStringLiteral("%1-%2.gz").arg(crc.value()).arg(bytes.size());
    };
    // Skills.mul and the link to it share their stored file.
    writeBytes(store + storedName("skills"), "<html>404</html>");
    QFile::remove(store + storedName("map"));
    const StoreCheck broken = checkStore(download);
    ASSERT_EQ(broken.versions.size(), 1);
    // One missing file (Data\Map0.mul) and two bad ones, since Skills.mul and SkillsLink.mul share
    // the overwritten stored file.
    EXPECT_EQ(broken.versions[0].missing, 1);
    EXPECT_EQ(broken.versions[0].bad, 2);
    // Faults name only the one bad stored file; the removed file counts as missing and is not
    // listed.
    EXPECT_EQ(broken.faults,
              QStringList{"RUZivoduvSpeicher/" + storedName("skills") + ": is no gzip file"});
    EXPECT_EQ(storedVersionText(broken.versions[0]),
              "Version 1: the file store cannot mend or install it: 1 of 5 files missing, 2 bad.");
}

// An install fetches each stored content once, however many of the version's files share it.
TEST_F(Publishing, TheInstallSizeCountsEachStoredFileOnceAndEveryGameByte) {
    release({download, game, "1", {}, {}, {}, {}, {}});
    storeGameFolder(game, download);
    const QString store = download + "RUZivoduvSpeicher/";
    quint64 storedBytes = 0;
    const QStringList stored = QDir(store).entryList(QDir::Files);
    for (const QString& name : stored)
        storedBytes += quint64(QFileInfo(store + name).size());
    ASSERT_EQ(stored.size(), 3); // skills (twice), map, client (twice)

    const std::optional<InstallSize> size = installSize(download, "1");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->files, 5);
    EXPECT_EQ(size->missing, 0);
    // 6 + 6 (Skills.mul and its link) + 3 (map) + 6 + 6 (the two clients) = 27 bytes.
    EXPECT_EQ(size->gameBytes, 27u);
    // The bytes to fetch are the three stored files, each counted once.
    EXPECT_EQ(size->fetchBytes, storedBytes);
    EXPECT_FALSE(installSize(download, "2"));

    QFile::remove(store + stored.first());
    // At least one missing, since the removed stored file may be shared by more than one game
    // file.
    EXPECT_GE(installSize(download, "1")->missing, 1);
}

TEST_F(Publishing, ReleaseWordsWhatIsMissingAndWarnsOfWhatPlayersWouldMiss) {
    EXPECT_EQ(errorOf([&] {
                  release({root.filePath("nowhere"), game, "1", {}, {}, {}, {}, {}});
              }),
              "The download folder " + root.filePath("nowhere") +
                  " does not exist; make it (empty for the first release) and run release again.");
    // Without client1024.exe the release still goes ahead, with warnings and faults.
    QFile::remove(game + "client1024.exe");
    const ReleaseResult first = release({download, game, "1", {}, {}, {}, {}, {}});
    EXPECT_TRUE(first.warnings.join('\n').contains("Skipped Secret.txt: a link"));
    EXPECT_TRUE(first.warnings.join('\n').contains("has no client1024.exe"));
    EXPECT_FALSE(first.faults.isEmpty()) << "the playable version lacks a client program";

    writeBytes(root.filePath("Patch-1.0.zip"), "zip");
    const QString missing = errorOf([&] {
        // The second release names a patch path without its .zip ending, although the archive
        // exists under the full name.
        release({download, game, "2", "1", root.filePath("Patch-1.0"), {}, {}, {}});
    });
    EXPECT_EQ(missing, "The patch archive " + root.filePath("Patch-1.0") +
                           " is not there; give its whole name: --patch " +
                           root.filePath("Patch-1.0.zip"));
}
