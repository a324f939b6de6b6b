// The two folders the launcher works in, each with its files named once: the launcher folder
// (the launcher itself, its settings and records, and the shard's files fetched beside it while
// an update runs) and the game folder (the game's own files that the launcher reads or writes).
// Every other place takes a file's name or path from here.
#pragma once

#include <QString>
#include <QStringList>

namespace ruz {

// The launcher folder. The shard's download folder holds the version file, the CRC list and the
// release list under the same names; the patch archives bring the patch tool.
class LauncherFolder {
public:
    // Fetched for an update and removed by the launcher folder's clean-up.
    static inline const QString ServerVersionFile = QStringLiteral("RUZivoduvServer.txt");
    static inline const QString CrcListFile = QStringLiteral("CRC32liste.txt");
    static inline const QString PatchToolFile = QStringLiteral("DIDidorid.exe");
    // The download folder's mirror list while it is read: under its own name, the launcher's
    // own list beside it stays as it is.
    static inline const QString FetchedMirrorListFile =
        QStringLiteral("RUZivoduvSpiegel.geladen.txt");
    // On the download server only: fetched, read and removed at once.
    static inline const QString ReleaseListFile = QStringLiteral("RUZivoduvFreigabe.lst");
    static inline const QString ReleaseSignatureFile = QStringLiteral("RUZivoduvFreigabe.sig");

    // The launcher's own files: no patch archive may write them, no clean-up removes them.
    static inline const QString SettingsFile = QStringLiteral("Optionen.dat");
    static inline const QString InstallPathFile = QStringLiteral("UOPfad.dat");
    static inline const QString LogBookFile = QStringLiteral("Errorlog.dat");
    static inline const QString ProgramName = QStringLiteral("RUZivoduv");
    static inline const QString ProgramFile = QStringLiteral("RUZivoduv.exe");
    static inline const QString PublicKeyFile = QStringLiteral("RUZivoduvSchluessel.pub");
    static inline const QString NewestAcceptedFile = QStringLiteral("RUZivoduvFreigabe.dat");
    static inline const QString ExtraCaFile = QStringLiteral("RUZivoduvCA.pem");
    static inline const QString PatchToolOutputFile = QStringLiteral("Patchausgabe.dat");
    static inline const QString PatchToolRecordFile = QStringLiteral("Patchlauf.dat");
    static inline const QString UnpackRecordFile = QStringLiteral("Entpackt.dat");
    static inline const QString PartialDownloadFolder = QStringLiteral("Teildownloads");
    // The shard's mirrors as the player or the packager set them (core/mirror_list.h).
    static inline const QString MirrorListFile = QStringLiteral("RUZivoduvSpiegel.txt");
    // The size and time of every game file as last verified (patch/checked_files.h).
    static inline const QString CheckedFilesFile = QStringLiteral("RUZivoduvGeprueft.dat");
    // The game folder an install from the file store is under way into (patch/install_stage.h).
    static inline const QString InstallRecordFile = QStringLiteral("RUZivoduvInstallation.dat");

    // The names above that belong to the launcher, relative to its folder. The program's name as
    // it runs is added by the caller that knows it.
    static QStringList ownNames() {
        return {SettingsFile,        InstallPathFile,     LogBookFile,        ProgramName,
                ProgramFile,         PublicKeyFile,       NewestAcceptedFile, ExtraCaFile,
                PatchToolOutputFile, PatchToolRecordFile, UnpackRecordFile,   PartialDownloadFolder,
                MirrorListFile,      CheckedFilesFile,    InstallRecordFile};
    }

    // The file store's folder while stored files are fetched into it.
    static inline const QString FileStoreFolderName = QStringLiteral("RUZivoduvSpeicher");

    // Whether the name, beside the launcher, is one that the launcher itself reads or writes:
    // its own files above, the files it fetches under names of its own choosing, the folders it
    // keeps, and the program as it runs. Matched without regard to case, as in a Windows folder.
    // A name the shard gives for a file fetched beside the launcher must never be one of them.
    static bool isLauncherFile(const QString& name);
    // The same for a patch name, which also becomes "<name>.zip" and "<name>.pat".
    static bool isLauncherFileOrStem(const QString& name);

    LauncherFolder() = default;
    // The path is kept as given; the launcher's folder paths end with the separator.
    explicit LauncherFolder(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }
    QString file(const QString& name) const { return path_ + name; }

    QString serverVersion() const { return file(ServerVersionFile); }
    QString crcList() const { return file(CrcListFile); }
    QString patchTool() const { return file(PatchToolFile); }
    QString settings() const { return file(SettingsFile); }
    QString installPath() const { return file(InstallPathFile); }
    QString logBook() const { return file(LogBookFile); }
    QString publicKey() const { return file(PublicKeyFile); }
    QString newestAccepted() const { return file(NewestAcceptedFile); }
    QString extraCa() const { return file(ExtraCaFile); }
    QString patchToolOutput() const { return file(PatchToolOutputFile); }
    QString patchToolRecord() const { return file(PatchToolRecordFile); }
    QString unpackRecord() const { return file(UnpackRecordFile); }
    QString checkedFiles() const { return file(CheckedFilesFile); }
    QString installRecord() const { return file(InstallRecordFile); }
    // With the separator.
    QString partialDownloads() const { return path_ + PartialDownloadFolder + u'/'; }
    // The patch file that a patch archive named `patchName` brings.
    QString patchFile(const QString& patchName) const;

private:
    QString path_;
};

// The game folder, as UOPfad.dat names it (with the separator).
class GameFolder {
public:
    // The launcher's record of the installed version: version, client program, 1024 client.
    static inline const QString LocalVersionFile = QStringLiteral("RUZivoduvLokal.txt");
    // A game folder holds it; a folder without it is no game folder.
    static inline const QString SkillsFile = QStringLiteral("Skills.mul");
    static inline const QString ClientConfigFile = QStringLiteral("uo.cfg");
    static inline const QString LoginConfigFile = QStringLiteral("login.cfg");
    // The game's own updater, set aside so that it cannot undo the shard's patches, and its
    // definitions.
    static inline const QString GameUpdaterFile = QStringLiteral("uopatch.exe");
    static inline const QString GameUpdaterSetAside = QStringLiteral("uopatch.xxx");
    static inline const QString GameUpdaterDefinitions = QStringLiteral("patpat.def");

    // What the launcher, the patch tool's finish and the game write, rename or remove in every
    // player's game folder (besides the launcher's own files when it lives there): no player's
    // copy matches a version, and uo.cfg holds the account and its scrambled password, so no
    // version CRC file lists them and the shard's file store never holds them.
    static QStringList writtenFiles() {
        return {ClientConfigFile, LoginConfigFile,     LocalVersionFile,
                GameUpdaterFile,  GameUpdaterSetAside, GameUpdaterDefinitions};
    }
    // Whether a name relative to the game folder (backslashes or slashes) is one of those files,
    // or of `launcherFiles` (the launcher's own names), or lies below a folder of that name;
    // case-insensitive, as on Windows.
    static bool isWrittenFile(const QString& relativeName,
                              const QStringList& launcherFiles = LauncherFolder::ownNames()) {
        const QString first = QString(relativeName).replace(u'\\', u'/').section(u'/', 0, 0);
        return writtenFiles().contains(first, Qt::CaseInsensitive) ||
               launcherFiles.contains(first, Qt::CaseInsensitive);
    }

    GameFolder() = default;
    explicit GameFolder(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }
    QString file(const QString& name) const { return path_ + name; }

    QString localVersion() const { return file(LocalVersionFile); }
    QString skills() const { return file(SkillsFile); }
    QString clientConfig() const { return file(ClientConfigFile); }
    QString loginConfig() const { return file(LoginConfigFile); }

private:
    QString path_;
};

} // namespace ruz
