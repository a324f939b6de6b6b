// `ruz-tool support`: the bundle a player sends the staff, from a launcher folder whose settings
// hold a password and a proxy password, compared with a shard served on loopback.
#include "crc_files.h"
#include "launch/scrambling.h"
#include "launch/settings_file.h"
#include "platform/textfile.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

using namespace ruz;
using namespace ruz::test;

namespace {

const QString Password = QStringLiteral("Sesam öffne 42");
const QString ProxyUser = QStringLiteral("spieler");
const QString ProxyPassword = QStringLiteral("Pr0xy:Geheim");

// Every way the two passwords could stand in a file.
QList<QByteArray> secretBytes() {
    QList<QByteArray> forms;
    for (const QString& secret : {Password, ProxyPassword}) {
        forms << secret.toUtf8() << platform::toAnsi(secret) << QUrl::toPercentEncoding(secret)
              << secret.toUtf8().toBase64() << secret.toUtf8().toBase64().chopped(2);
    }
    forms << platform::toAnsi(launch::scramblePassword(Password))
          << launch::scramblePassword(Password).toUtf8()
          << (ProxyUser + u':' + ProxyPassword).toUtf8().toBase64();
    return forms;
}

QByteArray entry(const QString& zipPath, const QString& name) {
    const ProgramRun run =
        runProgram(QStringLiteral("unzip"), {QStringLiteral("-p"), zipPath, name});
    EXPECT_EQ(run.exitCode, 0) << name.toStdString() << ": " << run.err.toStdString();
    return run.out;
}

TEST(ToolSupport, BundleHoldsEveryPartAndNoPasswordInAnyForm) {
    QTemporaryDir launcher;
    QTemporaryDir game;
    const QString starter = launcher.path() + u'/';
    writeBytes(game.path() + QStringLiteral("/art.mul"), "the art of the game");

    HttpTestServer server;
    server.setFile("/CRC32liste.txt", QByteArray("2.5|v2.5.crc|1||||\r\n"));
    server.setFile("/v2.5.crc",
                   (crcLine(QStringLiteral("art.mul"), "other art") + u'\r' + u'\n').toLatin1());

    launch::SettingsValues values;
    values.accountName = QStringLiteral("Reiter");
    values.password = Password;
    values.proxyHost = QStringLiteral("proxy.example");
    values.proxyPort = QStringLiteral("3128");
    values.proxyUser = ProxyUser;
    values.proxyPassword = ProxyPassword;
    launch::settingsFile(values).write(launch::settingsFilePath(starter));
    writeBytes(starter + QStringLiteral("UOPfad.dat"), game.path().toUtf8() + "/\r\n");
    const QByteArray log =
        "17.12.2026, 01:00:00 Fehler bei der Serververbindung (Timer1)\r\n"
        "17.12.2026, 01:00:01 Proxy http://spieler:" +
        QUrl::toPercentEncoding(ProxyPassword) + "@proxy.example:3128/ verweigert\r\n" +
        "17.12.2026, 01:00:02 Proxy-Authorization: Basic " +
        (ProxyUser + u':' + ProxyPassword).toUtf8().toBase64() + "\r\n" +
        "17.12.2026, 01:00:03 Anmeldung mit " + platform::toAnsi(Password) + " abgelehnt\r\n";
    writeBytes(starter + QStringLiteral("Errorlog.dat"), log);
    writeBytes(starter + QStringLiteral("Patchausgabe.dat"), "Patch 2.5 angewendet\r\n");

    const ProgramRun run =
        runRuzTool({QStringLiteral("support"), launcher.path(), server.baseUrl()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString bundle = QString::fromLocal8Bit(run.out).trimmed();
    EXPECT_TRUE(bundle.startsWith(starter + QStringLiteral("RU-Zivoduv-Support-")))
        << bundle.toStdString();
    EXPECT_TRUE(bundle.endsWith(QStringLiteral(".zip")));

    // Neither the archive nor any part of it holds a password, in any form.
    QByteArray everything = readBytes(bundle);
    const QStringList names = {QStringLiteral("Errorlog.dat"), QStringLiteral("Optionen.dat"),
                               QStringLiteral("UOPfad.dat"),   QStringLiteral("Patchausgabe.dat"),
                               QStringLiteral("System.txt"),   QStringLiteral("Pruefbericht.txt")};
    QMap<QString, QByteArray> parts;
    for (const QString& name : names)
        everything += parts[name] = entry(bundle, name);
    for (const QByteArray& form : secretBytes())
        EXPECT_FALSE(everything.contains(form)) << "found " << form.toStdString();

    // Each part is there, with what the staff need.
    EXPECT_TRUE(parts["Errorlog.dat"].contains("Fehler bei der Serververbindung (Timer1)"));
    EXPECT_TRUE(parts["Errorlog.dat"].contains("@proxy.example:3128/ verweigert"));
    const QStringList settings =
        platform::decodeText(parts["Optionen.dat"]).split(QStringLiteral("\r\n"));
    EXPECT_EQ(settings.value(0), QStringLiteral("Reiter"));
    EXPECT_EQ(settings.value(4), QStringLiteral("proxy.example"));
    EXPECT_EQ(settings.value(6), ProxyUser);
    EXPECT_EQ(parts["UOPfad.dat"], game.path().toUtf8() + "/\r\n");
    EXPECT_EQ(parts["Patchausgabe.dat"], "Patch 2.5 angewendet\r\n");
    EXPECT_TRUE(parts["System.txt"].contains("Starter: RU-Zivoduv 2.5"));
    EXPECT_TRUE(parts["System.txt"].contains("\r\nSystem: "));
    EXPECT_TRUE(parts["System.txt"].contains("\r\nWine: "));
    EXPECT_TRUE(parts["Pruefbericht.txt"].contains("Nearest version: 2.5 (v2.5.crc)"))
        << parts["Pruefbericht.txt"].toStdString();
    EXPECT_TRUE(parts["Pruefbericht.txt"].contains("art.mul"));
}

TEST(ToolSupport, ABundleWithoutAShardOrSettingsStillHoldsWhatThereIs) {
    QTemporaryDir launcher;
    writeBytes(launcher.path() + QStringLiteral("/Errorlog.dat"), "eine Zeile\r\n");
    // Port 1 of loopback: nothing answers.
    const ProgramRun run = runRuzTool(
        {QStringLiteral("support"), launcher.path(), QStringLiteral("http://127.0.0.1:1/")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString bundle = QString::fromLocal8Bit(run.out).trimmed();
    EXPECT_EQ(entry(bundle, QStringLiteral("Errorlog.dat")), "eine Zeile\r\n");
    EXPECT_EQ(entry(bundle, QStringLiteral("Optionen.dat")), "(fehlt)\r\n");
    EXPECT_TRUE(entry(bundle, QStringLiteral("Pruefbericht.txt")).contains("UOPfad.dat"));
}

// The bundle reads no link and no second name of a file elsewhere (as root, a planted link
// would pack /etc/shadow), takes only the end of a log of any size, and never tells uo.cfg's
// size or CRC-32 (they give the game password away) nor the password of a URL.
TEST(ToolSupport, BundleReadsNoLinkOnlyTheEndOfALogAndNoSecret) {
    const QByteArray shadow = "root:$6$geheimes-hash:19000:0:99999:7:::\n";
    const QByteArray gameConfig = "Password=GamePassword42\r\nAccount=Reiter\r\n";
    const QByteArray listedConfig = "Password=\r\nAccount=\r\n";
    // The patch tool's output as a link to a file elsewhere, or as a second name of it.
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "second name");
        QTemporaryDir launcher;
        QTemporaryDir game;
        QTemporaryDir elsewhere;
        const QString starter = launcher.path() + u'/';
        const QString outside = elsewhere.path() + QStringLiteral("/shadow");
        const QString output = starter + QStringLiteral("Patchausgabe.dat");
        writeBytes(outside, shadow);
        if (symbolic)
            ASSERT_TRUE(QFile::link(outside, output));
        else
            ASSERT_EQ(::link(QFile::encodeName(outside).constData(),
                             QFile::encodeName(output).constData()),
                      0);
        // A log a terabyte long (sparse), the last error on its last line.
        {
            QFile file(starter + QStringLiteral("Errorlog.dat"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_TRUE(file.seek(qint64(1) << 40));
            file.write("\r\n17.12.2026, 01:00:00 Downloadserver http://shard@127.0.0.1/ nicht "
                       "mehr benutzt: (http://shard:S3cretPW@127.0.0.1/patch.zip) (Timer6)\r\n");
        }
        writeBytes(starter + QStringLiteral("UOPfad.dat"), game.path().toUtf8() + "/\r\n");
        writeBytes(game.path() + QStringLiteral("/uo.cfg"), gameConfig);
        writeBytes(game.path() + QStringLiteral("/art.mul"), "the art of the game");

        HttpTestServer server;
        server.setFile("/CRC32liste.txt", QByteArray("2.5|v2.5.crc|1||||\r\n"));
        server.setFile("/v2.5.crc",
                       (crcLine(QStringLiteral("art.mul"), "other art of the ga") +
                        QStringLiteral("\r\n") + crcLine(QStringLiteral("uo.cfg"), listedConfig) +
                        QStringLiteral("\r\n"))
                           .toLatin1());
        QString url = server.baseUrl();
        url.replace(QStringLiteral("http://"), QStringLiteral("http://shard:S3cretPW@"));

        const ProgramRun run = runRuzTool({QStringLiteral("support"), launcher.path(), url});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QString bundle = QString::fromLocal8Bit(run.out).trimmed();
        QByteArray everything = readBytes(bundle);
        for (const char* name :
             {"Errorlog.dat", "Patchausgabe.dat", "UOPfad.dat", "Pruefbericht.txt"})
            everything += entry(bundle, QString::fromLatin1(name));
        EXPECT_FALSE(everything.contains("geheimes-hash"));
        EXPECT_FALSE(everything.contains("S3cretPW"));
        EXPECT_FALSE(everything.contains(QByteArray::number(zlibCrc(gameConfig))));
        EXPECT_FALSE(everything.contains("found " + QByteArray::number(gameConfig.size())));

        EXPECT_EQ(entry(bundle, QStringLiteral("Errorlog.dat")),
                  platform::toAnsi(QStringLiteral("(gekürzt: nur das Ende der Datei)\r\n")) +
                      "17.12.2026, 01:00:00 Downloadserver http://shard@127.0.0.1/ nicht mehr "
                      "benutzt: (http://shard@127.0.0.1/patch.zip) (Timer6)\r\n");
        EXPECT_TRUE(
            entry(bundle, QStringLiteral("Patchausgabe.dat")).startsWith("(nicht lesbar: "));
        const QStringList report =
            QString::fromUtf8(entry(bundle, QStringLiteral("Pruefbericht.txt"))).split(u'\n');
        EXPECT_TRUE(report.contains(QStringLiteral("Nearest version: 2.5 (v2.5.crc), 2 of 2 "
                                                   "files differ, 0 bytes apart in size\r")))
            << report.join(u'|').toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("uo.cfg: listed %1 bytes, CRC-32 %2; differs "
                                                   "(size and CRC-32 not shown: it holds the "
                                                   "password)\r")
                                        .arg(listedConfig.size())
                                        .arg(zlibCrc(listedConfig))))
            << report.join(u'|').toStdString();
        EXPECT_EQ(readBytes(outside), shadow);
    }
}

// Optionen.dat planted as a link to another of the player's files: the bundle takes none of that
// file's lines, and the file keeps the rights it had.
TEST(ToolSupport, ALinkedSettingsFileHandsOverNothingAndKeepsItsTargetsRights) {
    QTemporaryDir launcher;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + QStringLiteral("/notes.txt");
    writeBytes(target, "1\r\nmy-private-line\r\nanother-private-line\r\n");
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(QFile::link(target, launcher.path() + QStringLiteral("/Optionen.dat")));

    const ProgramRun run = runRuzTool(
        {QStringLiteral("support"), launcher.path(), QStringLiteral("http://127.0.0.1:1/")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString bundle = QString::fromLocal8Bit(run.out).trimmed();
    const QByteArray settings = entry(bundle, QStringLiteral("Optionen.dat"));
    EXPECT_FALSE(settings.contains("private")) << settings.toStdString();
    EXPECT_EQ(QFile::permissions(target) & (QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadGroup | QFile::ReadOther);
}

} // namespace
