// demo: writes a demo shard that shows the launcher's whole story on one machine.
//
//   ruz-tool demo FOLDER [--fail] [--unsigned] [--mirrors N [--mirror-port P]] [--tempo MS]
//                        [--launcher FILE] [--patcher FILE] [--client FILE]
//
// FOLDER (new or empty) receives:
//   download/  RUZivoduvServer.txt, CRC32liste.txt, the version CRC files v2.3.crc, v2.4.crc and
//              v2.5.crc, and the patch archives patch-2.3 and patch-2.4, each holding the demo
//              patch tool as DIDidorid.exe and its .pat file, and the file store
//              RUZivoduvSpeicher with the game files of all three versions
//   game/      a game folder at the base version 2.3: Skills.mul, Map0.mul, uo.cfg, login.cfg,
//              uopatch.exe, patpat.def and the demo client as client.exe and client1024.exe
//   launcher/  a copy of the launcher with UOPfad.dat (the game folder) and Optionen.dat (the
//              demo account "Avatar", password "Britannia", close after the start)
//   signing.key the demo shard's secret key; download/ is signed with it (RUZivoduvFreigabe.lst
//              and .sig) and its public key lies beside the launcher as RUZivoduvSchluessel.pub.
//              --unsigned leaves all three out: the launcher then checks nothing, as before.
//   mirror1/ ... mirrorN/ (--mirrors N, 1 to 9) copies of download/, whose RUZivoduvSpiegel.txt
//              lists them as http://127.0.0.1:P/ to P+N-1 (P is 8471 unless given); the list is
//              signed with the rest. scripts/demo.sh serves each copy on its port.
// Serve download/ (ruz-tool serve) and start launcher/RUZivoduv with the served URL. --fail makes
// the second patch report "Fataler Fehler". --tempo sets the patch tool's pause per output line.
// The launcher, patch tool and client are found beside ruz-tool (build tree or installation)
// unless given.
#include "commands.h"

#include "demo_patch.h"
#include "zip/zip_writer.h"

#include "core/download_folder.h"
#include "core/folders.h"
#include "core/mirror_list.h"
#include "core/release_check.h"
#include "launch/settings_file.h"
#include "patch/crc32.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "publish/sign.h"
#include "publish/store.h"
#include "publish/version_crc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace ruz::tool {

namespace {

using demo::DemoPatch;
using demo::PatchStep;

CommandError demoError(const QString& message, int status = 1) {
    return CommandError(QStringLiteral("ruz-tool demo: ") + message, status);
}

// Deterministic filler that looks like game data, different for every file and version.
QByteArray gameData(const QString& name, const QString& version, int size) {
    QByteArray bytes =
        (QStringLiteral("TheQM ") + name + QStringLiteral(" ") + version + QStringLiteral("\r\n"))
            .toLatin1();
    quint32 x = quint32(qHash(name + version, 7));
    while (bytes.size() < size) {
        x = x * 1664525u + 1013904223u;
        bytes.append(char(x >> 24));
    }
    bytes.truncate(size);
    return bytes;
}

// One state of the game's data files.
using GameFiles = QList<QPair<QString, QByteArray>>;

GameFiles version(const QString& v) {
    GameFiles files{
        {GameFolder::SkillsFile, gameData(GameFolder::SkillsFile, v, 24576)},
        {QStringLiteral("Map0.mul"),
         gameData(QStringLiteral("Map0.mul"), v == u"2.5" ? v : QStringLiteral("2.3"), 65536)}};
    if (v == u"2.4")
        files.append(
            {QStringLiteral("Verdata.mul"), gameData(QStringLiteral("Verdata.mul"), v, 8192)});
    return files;
}

QByteArray fileOf(const GameFiles& files, const QString& name) {
    for (const auto& [n, bytes] : files)
        if (n == name)
            return bytes;
    return {};
}

PatchStep check(const GameFiles& files, const QString& name) {
    const QByteArray bytes = fileOf(files, name);
    patch::Crc32 crc;
    crc.update(bytes.constData(), std::size_t(bytes.size()));
    return {PatchStep::Kind::Check, name, {}, crc.value(), bytes.size(), {}};
}

PatchStep write(const GameFiles& files, const QString& name) {
    return {PatchStep::Kind::Write, name, fileOf(files, name), 0, 0, {}};
}

PatchStep remove(const QString& name) {
    return {PatchStep::Kind::Remove, name, {}, 0, 0, {}};
}

PatchStep failure(const QString& message) {
    return {PatchStep::Kind::Fail, {}, {}, 0, 0, message};
}

void writeFile(const QString& path, const QByteArray& bytes) {
    platform::writeFileAtomically(path, bytes);
}

void writeGameFiles(const QString& folder, const GameFiles& files) {
    for (const auto& [name, bytes] : files)
        writeFile(folder + name, bytes);
}

// The version CRC file of a game state with the client programs, written as `ruz-tool mkcrc`
// writes it from the files themselves, and the state's files put into the download folder's file
// store by `ruz-tool store`.
void writeVersionCrc(const QString& output, GameFiles files, const QByteArray& client) {
    QTemporaryDir staging;
    if (!staging.isValid())
        throw Error(QStringLiteral("Cannot make a temporary folder."));
    const QString folder = staging.path() + u'/';
    files.append({QStringLiteral("client.exe"), client});
    files.append({QStringLiteral("client1024.exe"), client});
    writeGameFiles(folder, files);
    platform::writeFileAtomically(output,
                                  platform::joinLinesAnsi(publish::versionCrc(folder).lines));
    publish::storeGameFolder(folder, QFileInfo(output).path());
}

QByteArray readProgram(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1.").arg(path));
    return file.readAll();
}

struct Programs {
    QString launcher, patcher, client;
};

} // namespace

int cmdDemo(const QStringList& args) {
    QString target;
    bool fail = false;
    bool unsignedDemo = false;
    int tempo = 150;
    int mirrors = 0;
    int mirrorPort = 8471;
    Programs given;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() -> QString {
            if (++i >= args.size() || args[i].startsWith(u'-'))
                throw UsageError();
            return args[i];
        };
        if (a == u"--fail")
            fail = true;
        else if (a == u"--unsigned")
            unsignedDemo = true;
        else if (a == u"--mirrors")
            mirrors = value().toInt();
        else if (a == u"--mirror-port")
            mirrorPort = value().toInt();
        else if (a == u"--tempo")
            tempo = value().toInt();
        else if (a == u"--launcher")
            given.launcher = value();
        else if (a == u"--patcher")
            given.patcher = value();
        else if (a == u"--client")
            given.client = value();
        else if (target.isEmpty() && !a.startsWith(u'-'))
            target = a;
        else
            throw UsageError();
    }
    if (target.isEmpty() || tempo < 0 || tempo > 10000 || mirrors < 0 || mirrors > 9 ||
        mirrorPort < 1 || mirrorPort + mirrors > 65536)
        throw UsageError();

    const Programs programs{
        findProgram(given.launcher,
                    {QStringLiteral("RUZivoduv"), QStringLiteral("../../src/app/RUZivoduv")}),
        findProgram(given.patcher, {QStringLiteral("../demo-patcher/demo-patcher"),
                                    QStringLiteral("../lib/ruzivoduv/demo-patcher")}),
        findProgram(given.client, {QStringLiteral("../demo-client/demo-client"),
                                   QStringLiteral("../lib/ruzivoduv/demo-client")})};
    for (const auto& [name, path] : {std::pair{"launcher (RUZivoduv)", programs.launcher},
                                     {"patch tool (demo-patcher)", programs.patcher},
                                     {"game client (demo-client)", programs.client}}) {
        if (path.isEmpty()) {
            throw demoError(QStringLiteral("The %1 was not found; build it or give its path.")
                                .arg(QString::fromUtf8(name)),
                            2);
        }
    }

    try {
        const QDir root(target);
        if (root.exists() && !root.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            throw Error(QStringLiteral("%1 is not empty.").arg(target));
        const QString base = platform::withTrailingSeparator(QFileInfo(target).absoluteFilePath());
        const QString download = base + QStringLiteral("download/");
        const QString game = base + QStringLiteral("game/");
        const QString launcher = base + QStringLiteral("launcher/");
        for (const QString& folder : {download, game, launcher})
            if (!QDir().mkpath(folder))
                throw Error(QStringLiteral("Cannot make %1.").arg(folder));

        // The download folder.
        platform::saveLines(
            download + LauncherFolder::ServerVersionFile,
            {QStringLiteral("# Versionsdatei des Demo-Shards: Version|Client|1024 Client|"),
             QStringLiteral("2.5|client.exe|client1024.exe|")});
        platform::saveLines(
            download + LauncherFolder::CrcListFile,
            {QStringLiteral("# CRC-Liste des Demo-Shards"),
             QStringLiteral(
                 "# Version|CRC-Datei|spielbereit|Patch|naechste Version|Versionseintrag|"),
             QStringLiteral("2.5|v2.5.crc|1|||2.5|"),
             QStringLiteral("2.4|v2.4.crc|0|patch-2.4|2.5||"),
             QStringLiteral("2.3|v2.3.crc|0|patch-2.3|2.4||")});
        const GameFiles v23 = version(QStringLiteral("2.3"));
        const GameFiles v24 = version(QStringLiteral("2.4"));
        const GameFiles v25 = version(QStringLiteral("2.5"));
        const QByteArray client = readProgram(programs.client);
        writeVersionCrc(download + QStringLiteral("v2.3.crc"), v23, client);
        writeVersionCrc(download + QStringLiteral("v2.4.crc"), v24, client);
        writeVersionCrc(download + QStringLiteral("v2.5.crc"), v25, client);

        const QByteArray patcher = readProgram(programs.patcher);
        auto patchArchive = [&](const QString& name, const DemoPatch& patch) {
            zip::writeZip(download + name,
                          {{LauncherFolder::PatchToolFile, patcher, 0755},
                           {name + QStringLiteral(".pat"),
                            platform::joinLinesAnsi(demo::patchLines(patch)), 0644}});
        };
        DemoPatch first{QStringLiteral("2.3"), QStringLiteral("2.4"), tempo, {}};
        first.steps = {check(v23, GameFolder::SkillsFile), write(v24, GameFolder::SkillsFile),
                       write(v24, QStringLiteral("Verdata.mul"))};
        // The failing variant stops after its check, so the game stays a clean 2.4.
        DemoPatch second{QStringLiteral("2.4"), QStringLiteral("2.5"), tempo, {}};
        second.steps = {check(v24, GameFolder::SkillsFile), check(v24, QStringLiteral("Map0.mul"))};
        if (fail)
            second.steps.append(failure(QStringLiteral(
                "Skills.mul 2.5 ist auf dem Server beschädigt. Der Patch wurde abgebrochen.")));
        second.steps.append(write(v25, QStringLiteral("Map0.mul")));
        second.steps.append(write(v25, GameFolder::SkillsFile));
        second.steps.append(remove(QStringLiteral("Verdata.mul")));
        patchArchive(QStringLiteral("patch-2.3"), first);
        patchArchive(QStringLiteral("patch-2.4"), second);

        // The game folder at the base version.
        writeGameFiles(game, v23);
        platform::saveLines(game + GameFolder::ClientConfigFile,
                            {QStringLiteral("; Ultima Online Konfiguration"),
                             QStringLiteral("AcctID="), QStringLiteral("AcctPassword="),
                             QStringLiteral("RememberAcctPW=off"),
                             QStringLiteral("WindowMode=on")});
        platform::saveLines(game + GameFolder::LoginConfigFile,
                            {QStringLiteral("; Loginserver der CD-Installation"),
                             QStringLiteral("LoginServer=login.cd-installation.example,7775")});
        writeFile(game + QStringLiteral("uopatch.exe"), "Stand-in for the game's own patcher.\r\n");
        writeFile(game + QStringLiteral("patpat.def"), "1\r\n");
        for (const QString& name :
             {QStringLiteral("client.exe"), QStringLiteral("client1024.exe")}) {
            writeFile(game + name, client);
            QFile::setPermissions(game + name, QFile::permissions(game + name) |
                                                   QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                                   QFileDevice::ExeGroup | QFileDevice::ExeOther);
        }

        // The launcher folder.
        if (!QFile::copy(programs.launcher, launcher + LauncherFolder::ProgramName))
            throw Error(QStringLiteral("Cannot copy the launcher into %1.").arg(launcher));
        platform::saveLines(LauncherFolder(launcher).installPath(), {game});
        launch::SettingsValues settings;
        settings.accountName = QStringLiteral("Avatar");
        settings.password = QStringLiteral("Britannia");
        settings.closeAfterStart = true;
        launch::settingsFile(settings).write(launch::settingsFilePath(launcher));

        if (mirrors > 0) {
            QStringList list{
                QStringLiteral("# Spiegel des Demo-Shards (scripts/demo.sh bedient sie)")};
            for (int k = 0; k < mirrors; ++k)
                list.append(QStringLiteral("http://127.0.0.1:%1/").arg(mirrorPort + k));
            platform::saveLines(download + MirrorListFile, list);
        }

        if (!unsignedDemo) {
            const QString secretKey = base + QStringLiteral("signing.key");
            const QString publicKey = publish::makeKeyPair(secretKey);
            publish::SignRequest sign;
            sign.secretKeyFile = secretKey;
            sign.downloadFolder = download;
            publish::signFolder(sign);
            platform::saveLines(launcher + LauncherFolder::PublicKeyFile, {publicKey});
        }

        // The mirrors hold the download folder as signed.
        for (int k = 1; k <= mirrors; ++k) {
            const QString mirror = base + QStringLiteral("mirror%1/").arg(k);
            if (!QDir().mkpath(mirror))
                throw Error(QStringLiteral("Cannot make %1.").arg(mirror));
            // The download folder's files and its file store, as the staff upload them.
            for (const QString& folder : {QString(), DownloadFolder::StoreFolder + u'/'}) {
                if (!QDir().mkpath(mirror + folder))
                    throw Error(QStringLiteral("Cannot make %1.").arg(mirror + folder));
                for (const QString& name :
                     QDir(download + folder).entryList(QDir::Files | QDir::Hidden))
                    if (!QFile::copy(download + folder + name, mirror + folder + name))
                        throw Error(
                            QStringLiteral("Cannot copy %1 into %2.").arg(folder + name, mirror));
            }
        }

        std::printf("Demo shard written to %s\n", base.toLocal8Bit().constData());
    } catch (const std::exception& e) {
        throw demoError(QString::fromUtf8(e.what()));
    }
    return 0;
}

} // namespace ruz::tool
