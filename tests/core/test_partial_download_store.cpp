// The partial downloads kept beside the launcher: where a file's copy and identity lie, which
// kept copy may be resumed (identity files as earlier releases wrote them too), and where a
// resumed download goes on.
#include "core/download/partial_download_store.h"
#include "core/download_folder.h"
#include "core/launcher_cleanup.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz;
using test::readBytes;
using test::writeBytes;

namespace {

struct Launcher {
    QTemporaryDir dir;
    QString path = dir.path() + u'/';
    PartialDownloadStore store{LauncherFolder(path)};
};

const PartialDownload Patch{QStringLiteral("http://127.0.0.1:8080/dl/"),
                            QStringLiteral("patch.zip"), 1000000, QStringLiteral("\"v1\"")};

} // namespace

TEST(PartialDownloadStore, KeepsPlainNamesAndStoredFilesBesideEachOther) {
    Launcher l;
    const QString folder = l.path + "Teildownloads/";
    EXPECT_EQ(l.store.folder(), folder);
    struct Case {
        QString name;
        const char* keptAs; // nullptr: not kept
    } cases[] = {
        {"patch.zip", "patch.zip"},
        {DownloadFolder::StoreFolder + "/client.exe", "RUZivoduvSpeicher%2Fclient.exe"},
        {"", nullptr},
        {"sub/patch.zip", nullptr},
        {"sub\\patch.zip", nullptr},
        {"..", nullptr},
        {"../Optionen.dat", nullptr},
        {DownloadFolder::StoreFolder + "/", nullptr},
        {DownloadFolder::StoreFolder + "/sub/client.exe", nullptr},
        {DownloadFolder::StoreFolder + "/../Optionen.dat", nullptr},
        {"patch\n.zip", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(l.store.canKeep(c.name), c.keptAs != nullptr);
        if (c.keptAs) {
            EXPECT_EQ(l.store.copyPath(c.name), folder + c.keptAs + ".teil");
            EXPECT_EQ(l.store.identityPath(c.name), folder + c.keptAs + ".info");
        }
    }
    // without a launcher folder nothing is kept
    EXPECT_FALSE(PartialDownloadStore(LauncherFolder()).canKeep("patch.zip"));
    EXPECT_FALSE(hasPartialDownload(QString(), "patch.zip"));
}

TEST(PartialDownloadStore, ResumesOnlyACopyOfTheSameFileInTheSameState) {
    // The identity as the launcher has always written it: four lines.
    const QByteArray written = "http://127.0.0.1:8080/dl/\npatch.zip\n1000000\n\"v1\"\n";
    auto with = [](auto change) {
        PartialDownload p = Patch;
        change(p);
        return p;
    };
    struct Case {
        const char* what;
        QByteArray identity; // empty: no identity file
        PartialDownload wanted;
        bool resumes;
    } cases[] = {
        {"the same file, as an earlier run wrote it", written, Patch, true},
        {"lines a later release added", written + "0-3\nmirror\n", Patch, true},
        {"no final line break", written.chopped(1), Patch, true},
        {"Last-Modified as validator",
         "http://127.0.0.1:8080/dl/\npatch.zip\n1000000\nWed, 21 Oct 2026 07:28:00 GMT\n",
         with([](PartialDownload& p) { p.validator = "Wed, 21 Oct 2026 07:28:00 GMT"; }), true},
        {"another size", written, with([](PartialDownload& p) { p.size = 1200000; }), false},
        {"another validator", written, with([](PartialDownload& p) { p.validator = "\"v2\""; }),
         false},
        {"another download base", written,
         with([](PartialDownload& p) { p.baseUrl = "http://127.0.0.1:8081/dl/"; }), false},
        {"no identity", QByteArray(), Patch, false},
        {"an identity cut short", "http://127.0.0.1:8080/dl/\npatch.zip\n1000000", Patch, false},
        {"a size that is no number", "http://127.0.0.1:8080/dl/\npatch.zip\nviel\n\"v1\"\n", Patch,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launcher l;
        QDir().mkpath(l.store.folder());
        writeBytes(l.store.copyPath("patch.zip"), "kept bytes");
        if (!c.identity.isEmpty())
            writeBytes(l.store.identityPath("patch.zip"), c.identity);
        EXPECT_EQ(l.store.mayResume(c.wanted), c.resumes);
    }
}

TEST(PartialDownloadStore, AStoredFileAndAPlainNameThatReadsTheSameAreToldApart) {
    Launcher l;
    const QString stored = DownloadFolder::StoreFolder + "/client.exe";
    const QString plain = DownloadFolder::StoreFolder + "%2Fclient.exe";
    ASSERT_EQ(l.store.copyPath(stored), l.store.copyPath(plain));
    l.store.makeFolder();
    PartialDownload download = Patch;
    download.name = stored;
    l.store.startAnew(download, {});
    EXPECT_TRUE(l.store.mayResume(download));
    download.name = plain;
    EXPECT_FALSE(l.store.mayResume(download));
}

TEST(PartialDownloadStore, AStartAnewDropsTheOldCopyAndRemovalLeavesOtherFiles) {
    Launcher l;
    l.store.makeFolder();
    writeBytes(l.store.copyPath("patch.zip"), "bytes of another state of the file");
    writeBytes(l.store.copyPath("other.zip"), "other");
    EXPECT_TRUE(l.store.has("patch.zip"));

    l.store.startAnew(Patch, {});
    EXPECT_FALSE(QFileInfo::exists(l.store.copyPath("patch.zip")));
    EXPECT_FALSE(l.store.has("patch.zip"));
    const auto identity = l.store.identity("patch.zip");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->baseUrl, Patch.baseUrl);
    EXPECT_EQ(identity->name, Patch.name);
    EXPECT_EQ(identity->size, Patch.size);
    EXPECT_EQ(identity->validator, Patch.validator);
    EXPECT_EQ(readBytes(l.store.identityPath("patch.zip")),
              "http://127.0.0.1:8080/dl/\npatch.zip\n1000000\n\"v1\"\n");

    writeBytes(l.store.copyPath("patch.zip"), ""); // an empty copy holds nothing to resume
    EXPECT_FALSE(l.store.has("patch.zip"));
    writeBytes(l.store.copyPath("patch.zip"), "part");
    EXPECT_TRUE(hasPartialDownload(l.path, "patch.zip"));
    removePartialDownload(l.path, "patch.zip");
    EXPECT_FALSE(QFileInfo::exists(l.store.copyPath("patch.zip")));
    EXPECT_FALSE(QFileInfo::exists(l.store.identityPath("patch.zip")));
    EXPECT_EQ(readBytes(l.store.copyPath("other.zip")), "other");
}

TEST(PartialDownloadStore, ResumePositionAndTheCleanUp) {
    struct Case {
        qint64 kept;
        qint64 size;
        qint64 position;
    } cases[] = {
        {0, 1000000, 0},
        {262143, 1000000, 0},
        {262144, 1000000, 262144},
        {600000, 1000000, 524288},
        // a complete copy (the run ended before it moved): the last piece comes again
        {1000000, 1000000, 786432},
        {524288, 524288, 262144},
        {2000000, 1000000, 786432},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resumePosition(c.kept, c.size), c.position) << c.kept << " of " << c.size;

    QTemporaryDir launcher;
    const QString starterDir = launcher.path() + u'/';
    QDir().mkpath(partialDownloadFolder(starterDir));
    writeBytes(partialDownloadFolder(starterDir) + "patchA.teil", "part");
    writeBytes(starterDir + "Errorlog.dat", "log");
    removePartialDownloads(LauncherFolder(starterDir));
    EXPECT_FALSE(QFileInfo::exists(partialDownloadFolder(starterDir)));
    EXPECT_TRUE(QFile::exists(starterDir + "Errorlog.dat"));
}
