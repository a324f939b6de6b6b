// Shard data for the patch-cycle tests: version CRC file lines, real ZIP patch archives made by
// the zip program (it keeps the Unix permissions, so an unpacked tool stays executable) and the
// fake patch tools, shell scripts named DIDidorid.exe.
#pragma once

#include "core/folders.h"
#include "core/release_list.h"
#include "core/signing.h"
#include "crc_files.h"
#include "patch/checked_files.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ruz::test {

// The line of a version CRC file for a game file with these bytes.
inline QByteArray crcEntry(const QString& name, const QByteArray& bytes) {
    return crcLine(name, bytes).toLatin1() + "\r\n";
}

struct ArchiveMember {
    QString name;
    QByteArray bytes;
    bool executable = false;
};

// A real ZIP archive holding the members at its top level. `stored`: no compression, so the
// members' bytes stand in the archive as they are.
inline QByteArray makeZip(const std::vector<ArchiveMember>& members, bool stored = false) {
    QTemporaryDir work;
    QStringList args{"-q", "-X"};
    if (stored)
        args << "-0";
    args << "archive.zip";
    for (const ArchiveMember& m : members) {
        const QString path = work.filePath(m.name);
        writeBytes(path, m.bytes);
        QFile::Permissions perms =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (m.executable)
            perms |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        QFile::setPermissions(path, perms);
        args << m.name;
    }
    QProcess zip;
    zip.setWorkingDirectory(work.path());
    zip.start("zip", args);
    EXPECT_TRUE(zip.waitForFinished(20000));
    EXPECT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
    return readBytes(work.filePath("archive.zip"));
}

// The fake patch tool: applies the patch file ("game file=content" lines) to the game folder,
// notes its patch file in the game folder's patchlog.txt and reports on its output.
inline QByteArray applyingTool() {
    return "#!/bin/sh\n"
           "while IFS='=' read -r name content; do\n"
           "  [ -n \"$name\" ] && printf '%s' \"$content\" > \"$2$name\"\n"
           "done < \"$1\"\n"
           "basename \"$1\" >> \"$2patchlog.txt\"\n"
           "echo \"Patch $(basename \"$1\") angewendet\"\n";
}

// A patch file for applyingTool.
inline QByteArray patchFile(const std::vector<std::pair<QString, QByteArray>>& files) {
    QByteArray bytes;
    for (const auto& [name, content] : files)
        bytes += name.toUtf8() + '=' + content + '\n';
    return bytes;
}

// A patch archive as the shard publishes it: the tool and the patch file <name>.pat.
inline QByteArray patchArchive(const QString& name, const QByteArray& pat,
                               const QByteArray& tool = applyingTool()) {
    return makeZip({{"DIDidorid.exe", tool, true}, {name + ".pat", pat}});
}

// The files of a folder, sorted.
inline QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The shard of the whole-update tests: A → B → C, where C is the current, playable version; each
// version's art.mul says which it is, and each patch brings the next.
namespace chain_shard {
inline const QByteArray ArtA = "art of version A";
inline const QByteArray ArtB = "art of version B, longer";
inline const QByteArray ArtC = "art of version C, longer still";
inline const QByteArray VersionFile = "1.2|client.exe|client1024.exe|\r\n";
inline const QByteArray ChainList = "# Versionen von TheQM\r\n"
                                    "\r\n"
                                    "A|a.crc|0|patchA|B|1.0|\r\n"
                                    "B|b.crc|0|patchB|C|1.1|\r\n"
                                    "C|c.crc|1||C|1.2|\r\n";

// A launcher folder with its settings and a game folder at version A, remembered in UOPfad.dat.
// Both folder paths end with "/".
inline void installVersionA(const QString& launcherFolder, const QString& gameFolder) {
    writeBytes(gameFolder + "Skills.mul", "skills");
    writeBytes(launcherFolder + "UOPfad.dat", gameFolder.toUtf8() + "\r\n");
    writeBytes(launcherFolder + "Optionen.dat", "konto\r\ngeheim\r\n0\r\n0\r\n");
    writeBytes(gameFolder + "art.mul", ArtA);
}
} // namespace chain_shard

// Gives the file a modification time an hour back: older than any record written from now on.
inline void makeOld(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
}

// The record of what was checked as a finished update to the version leaves it, for the game
// files of the CRC file's lines (each made old first, so that none counts as changed after it).
inline void recordChecked(const QString& launcherFolder, const QString& gameFolder,
                          const QString& recordedVersion, const QString& listedVersion,
                          const QStringList& crcLines) {
    QList<ruz::CrcFileEntry> entries;
    for (const QString& line : crcLines) {
        entries.append(ruz::CrcFileEntry::parse(line));
        makeOld(entries.back().name.pathIn(gameFolder));
    }
    ruz::patch::writeCheckedFiles(ruz::LauncherFolder(launcherFolder), ruz::GameFolder(gameFolder),
                                  recordedVersion, listedVersion, entries);
}

// The status area's texts that the update tests wait for.
namespace status_texts {
inline const QString Ready = "Deine installierte Version ist spielbereit.";
inline const QString Patching = "*** UO-Installation wird gepatched...Bitte warten ***";
} // namespace status_texts

// What the server holds, by path; a missing value takes the file away.
using ShardOverrides = std::map<std::string, std::optional<QByteArray>>;

inline void serveChainShard(HttpTestServer& server, const ShardOverrides& overrides = {}) {
    std::map<std::string, std::optional<QByteArray>> files = {
        {"/RUZivoduvServer.txt", chain_shard::VersionFile},
        {"/CRC32liste.txt", chain_shard::ChainList},
        {"/a.crc", crcEntry("art.mul", chain_shard::ArtA)},
        {"/b.crc", crcEntry("art.mul", chain_shard::ArtB)},
        {"/c.crc", crcEntry("art.mul", chain_shard::ArtC)},
        {"/patchA", patchArchive("patchA", patchFile({{"art.mul", chain_shard::ArtB}}))},
        {"/patchB", patchArchive("patchB", patchFile({{"art.mul", chain_shard::ArtC}}))},
    };
    for (const auto& [path, bytes] : overrides)
        files[path] = bytes;
    for (const auto& [path, bytes] : files)
        if (bytes)
            server.setFile(path, *bytes);
}

// A signed shard: the files given, by path, with the release list over them and its signature.
inline std::map<std::string, QByteArray> signedRelease(const KeyPair& staff, quint64 sequence,
                                                       std::map<std::string, QByteArray> files) {
    ReleaseList list;
    list.sequence = sequence;
    list.expires = QDateTime::currentDateTimeUtc().addDays(30);
    for (const auto& [path, bytes] : files) {
        const QString name = QString::fromStdString(path.substr(1));
        list.files.insert(
            name,
            {bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()});
    }
    const QByteArray text = formatReleaseList(list);
    files[QString(u'/' + LauncherFolder::ReleaseListFile).toStdString()] = text;
    files[QString(u'/' + LauncherFolder::ReleaseSignatureFile).toStdString()] =
        encodeLine(signMessage(staff.secretKey, text)).toLatin1() + "\r\n";
    return files;
}

inline void serveSignedRelease(HttpTestServer& server, const KeyPair& staff, quint64 sequence,
                               const std::map<std::string, QByteArray>& files) {
    for (const auto& [path, bytes] : signedRelease(staff, sequence, files))
        server.setFile(path, bytes);
}

inline bool requested(const HttpTestServer& server, const std::string& path) {
    for (const auto& r : server.requests())
        if (r.path == path)
            return true;
    return false;
}

} // namespace ruz::test
