// No write or removal of the launcher follows a symbolic link planted in its folder: at a partial
// download or its info file, in place of the partial-downloads folder, at the name an archive is
// downloaded to, at the log book or the settings. Each link points to a file outside the launcher
// folder, which must be there afterwards, byte for byte as it was.
#include "core/download/download_service.h"
#include "core/launcher_cleanup.h"
#include "core/logbook.h"
#include "launch/settings_file.h"
#include "support/downloader.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace ruz;
using test::Downloader;
using test::HttpTestServer;
using test::patternBytes;
using test::readBytes;
using test::ServedFile;
using test::writeBytes;

namespace {

void plantLink(const QString& at, const QString& target) {
    QFile::remove(at);
    ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
}

} // namespace

TEST(PlantedLinks, NoWriteFollowsAPlantedLink) {
    const QByteArray archive = patternBytes(1000000); // more than a piece: kept as a partial
    const QByteArray precious = "the player's own file, which no launcher may touch\n";
    struct Row {
        const char* place;
        // Plants the link in the launcher folder `dir` (its partial download kept from a cut
        // run), pointing to `outside`, a file of `outsideDir`.
        std::function<void(const QString& dir, const QString& outside, const QString& outsideDir)>
            plant;
        // Runs what the launcher does at that place.
        std::function<void(const QString& dir, const QString& base)> run;
    };
    auto download = [&](const QString& dir, const QString& base) {
        Downloader d(base, dir);
        EXPECT_EQ(d.service.download("patch.zip", dir + "patch.zip"), DownloadEnd::Complete);
        EXPECT_EQ(readBytes(dir + "patch.zip"), archive);
        removePartialDownloads(LauncherFolder(dir)); // the ready state's clean-up
    };
    const Row rows[] = {
        {"partial file",
         [](const QString& dir, const QString& outside, const QString&) {
             plantLink(dir + "Teildownloads/patch.zip.teil", outside);
         },
         download},
        {"info file",
         [](const QString& dir, const QString& outside, const QString&) {
             plantLink(dir + "Teildownloads/patch.zip.info", outside);
         },
         download},
        {"partial-downloads folder",
         [](const QString& dir, const QString&, const QString& outsideDir) {
             // The folder (with what it kept) is elsewhere; a link stands in its place.
             for (const char* name : {"patch.zip.info", "patch.zip.teil"})
                 QFile::remove(dir + "Teildownloads/" + name);
             ASSERT_TRUE(QDir(dir).rmdir("Teildownloads"));
             ASSERT_TRUE(QFile::link(outsideDir, dir + "Teildownloads"));
         },
         download},
        {"downloaded archive's name",
         [](const QString& dir, const QString& outside, const QString&) {
             plantLink(dir + "patch.zip", outside);
         },
         download},
        {"log book",
         [](const QString& dir, const QString& outside, const QString&) {
             plantLink(dir + "Errorlog.dat", outside);
         },
         [](const QString& dir, const QString&) {
             appendLogEntry(dir + "Errorlog.dat", "Serververbindung fehlgeschlagen (Timer6)");
             EXPECT_FALSE(QFileInfo(dir + "Errorlog.dat").isSymLink());
         }},
        {"settings",
         [](const QString& dir, const QString& outside, const QString&) {
             plantLink(launch::settingsFilePath(dir), outside);
         },
         [](const QString& dir, const QString&) {
             launch::SettingsValues values;
             values.accountName = "konto";
             launch::settingsFile(values).write(launch::settingsFilePath(dir));
             EXPECT_FALSE(QFileInfo(launch::settingsFilePath(dir)).isSymLink());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.place);
        HttpTestServer server;
        ServedFile cut{archive};
        cut.etag = "\"v1\"";
        cut.dropAtOffset = 600000; // a first run ends cut, its partial download kept
        server.setFile("/patch.zip", cut);
        QTemporaryDir launcher, elsewhere;
        const QString dir = launcher.path() + u'/';
        const QString outsideDir = elsewhere.path() + u'/';
        {
            Downloader first(server.baseUrl(), dir);
            EXPECT_NE(first.service.download("patch.zip", dir + "patch.zip"),
                      DownloadEnd::Complete);
        }
        // The player's files outside the launcher folder, one of them named like a kept file.
        const QStringList outsideFiles{outsideDir + "eigenes.dat", outsideDir + "patch.zip.teil",
                                       outsideDir + "patch.zip.info"};
        for (const QString& f : outsideFiles)
            writeBytes(f, precious);
        row.plant(dir, outsideFiles.first(), outsideDir);

        ServedFile whole{archive};
        whole.etag = "\"v1\"";
        server.setFile("/patch.zip", whole);
        row.run(dir, server.baseUrl());

        for (const QString& f : outsideFiles) {
            EXPECT_TRUE(QFileInfo(f).isFile()) << f.toStdString();
            EXPECT_EQ(readBytes(f), precious) << f.toStdString();
        }
    }
}
