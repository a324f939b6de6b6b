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
#include <QTemporaryDir>
#include <QUrl>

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

} // namespace
