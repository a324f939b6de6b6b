// keygen and sign: the shard staff's side of signed releases.
//
//   ruz-tool keygen SECRETKEYFILE
//       Makes a new Ed25519 key pair, writes the secret key (one line of base64) into
//       SECRETKEYFILE, readable by its owner only, and prints the public key as one line: the
//       line that goes into RUZivoduvSchluessel.pub beside the players' launcher. Refuses to
//       overwrite an existing file.
//   ruz-tool sign SECRETKEYFILE DOWNLOADFOLDER [--expires DAYS] [--sequence N] [--force]
//       Checks the folder first as `ruz-tool check` does (the release list aside, which is about
//       to be written anew) and refuses a folder with faults, printing them, unless --force.
//       Writes the release list RUZivoduvFreigabe.lst (every file of the folder with its size
//       and SHA-256, the file store's files in RUZivoduvSpeicher included as
//       "RUZivoduvSpeicher/<name>") and its signature RUZivoduvFreigabe.sig into the folder. The
//       sequence number is one higher than the folder's previous release list (1 without one)
//       unless given; the list expires after DAYS days (30 unless given). A --sequence lower than
//       the present list's is written but warned about: every launcher that accepted the present
//       list refuses the new one.
#include "commands.h"
#include "core/folders.h"

#include "core/download_folder_check.h"
#include "core/release_list.h"
#include "core/signing.h"
#include "patch/file_store.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace ruz::tool {

namespace {

constexpr int DefaultExpiryDays = 30;

void printError(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int usageError(const char* usage) {
    std::fprintf(stderr, "usage: ruz-tool %s\n", usage);
    return 2;
}

QByteArray readSecretKey(const QString& path) {
    const auto key = decodeLine(platform::readFileBytes(path), Ed25519KeySize);
    if (!key)
        throw Error(QStringLiteral("%1 holds no secret key.").arg(path));
    return *key;
}

// The sequence number of the folder's present release list; 0 without one.
quint64 previousSequence(const QString& folder) {
    const QString path = folder + LauncherFolder::ReleaseListFile;
    if (!QFileInfo(path).isFile())
        return 0;
    const auto list = parseReleaseList(platform::readFileBytes(path));
    if (!list)
        throw Error(QStringLiteral("%1 is not a release list; give --sequence.").arg(path));
    return list->sequence;
}

bool isListableName(const QString& name) {
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
            platform::ansiChar(platform::ansiByte(c)) != c)
            return false;
    return true;
}

} // namespace

QString makeKeyPair(const QString& secretKeyFile) {
    const KeyPair pair = generateKeyPair();
    QFile file(secretKeyFile);
    // NewOnly refuses an existing file; the mode is narrowed before the key is written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(QStringLiteral("Cannot create %1 (it must not exist yet): %2")
                        .arg(secretKeyFile, file.errorString()));
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Error(QStringLiteral("Cannot make %1 owner-only.").arg(secretKeyFile));
    const QByteArray line = encodeLine(pair.secretKey).toLatin1() + '\n';
    if (file.write(line) != line.size() || !file.flush())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(secretKeyFile, file.errorString()));
    return encodeLine(pair.publicKey);
}

int cmdKeygen(const QStringList& args) {
    if (args.size() != 1)
        return usageError("keygen SECRETKEYFILE");
    try {
        std::printf("%s\n", makeKeyPair(args[0]).toLatin1().constData());
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

ReleaseList signFolder(const QString& secretKeyFile, const QString& downloadFolder, int days,
                       std::optional<quint64> sequence) {
    const QByteArray secretKey = readSecretKey(secretKeyFile);
    const QString folder =
        platform::withTrailingSeparator(QFileInfo(downloadFolder).absoluteFilePath());
    if (!QFileInfo(folder).isDir())
        throw Error(QStringLiteral("%1 is not a folder.").arg(downloadFolder));

    ReleaseList list;
    list.sequence = sequence ? *sequence : previousSequence(folder) + 1;
    list.expires = QDateTime::fromSecsSinceEpoch(
        QDateTime::currentSecsSinceEpoch() + qint64(days) * 86400, Qt::UTC);
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // The file store's files are served from its folder, and listed by their path below the
    // download folder.
    const QString store = folder + patch::FileStoreFolder;
    if (QFileInfo(store).isDir())
        for (const QString& name :
             QDir(store).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            names.append(patch::storedFilePath(name));
    for (const QString& name : names) {
        if (name == LauncherFolder::ReleaseListFile || name == LauncherFolder::ReleaseSignatureFile)
            continue;
        if (!isListableName(name))
            throw Error(QStringLiteral("The file name \"%1\" cannot be listed (control or "
                                       "non-Windows-1252 characters).")
                            .arg(name));
        const FileDigest digest = digestFile(folder + name);
        list.files.insert(name, {digest.size, digest.sha256});
    }

    const QByteArray text = formatReleaseList(list);
    const QByteArray signature = encodeLine(signMessage(secretKey, text)).toLatin1() + "\r\n";
    platform::writeFileAtomically(folder + LauncherFolder::ReleaseListFile, text);
    platform::writeFileAtomically(folder + LauncherFolder::ReleaseSignatureFile, signature);
    return list;
}

int cmdSign(const QStringList& args) {
    const char* usage =
        "sign SECRETKEYFILE DOWNLOADFOLDER [--expires DAYS] [--sequence N] [--force]";
    QStringList positional;
    int days = DefaultExpiryDays;
    std::optional<quint64> sequence;
    bool force = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        bool ok = true;
        if (a == u"--force") {
            force = true;
        } else if (a == u"--expires" && i + 1 < args.size()) {
            days = args[++i].toInt(&ok);
            ok = ok && days > 0 && days <= 36500;
        } else if (a == u"--sequence" && i + 1 < args.size()) {
            sequence = args[++i].toULongLong(&ok);
            ok = ok && *sequence > 0;
        } else if (a.startsWith(u'-')) {
            ok = false;
        } else {
            positional.append(a);
        }
        if (!ok)
            return usageError(usage);
    }
    if (positional.size() != 2)
        return usageError(usage);

    try {
        const QString folder =
            platform::withTrailingSeparator(QFileInfo(positional[1]).absoluteFilePath());
        FolderCheck check;
        check.releaseList = false;
        const QStringList faults = checkDownloadFolder(folder, check);
        if (!faults.isEmpty()) {
            printFaults(faults);
            if (!force) {
                printError(QStringLiteral("Not signed: the folder has %1 fault(s) (listed above); "
                                          "mend them, or give --force to sign it as it is.")
                               .arg(faults.size()));
                return 1;
            }
            printError(QStringLiteral("Signing all the same, as --force asks."));
        }
        // A present list that cannot be read holds no number to warn about.
        quint64 present = 0;
        try {
            present = sequence ? previousSequence(folder) : 0;
        } catch (const Error&) {
        }
        if (sequence && *sequence < present)
            printError(QStringLiteral("Warning: the folder's present release list has Folge %1, "
                                      "higher than %2; every launcher that has accepted it will "
                                      "refuse this list.")
                           .arg(present)
                           .arg(*sequence));
        const ReleaseList list = signFolder(positional[0], positional[1], days, sequence);
        std::printf("Release %llu: %lld files, valid until %s\n",
                    static_cast<unsigned long long>(list.sequence),
                    static_cast<long long>(list.files.size()),
                    list.expires.toString(Qt::ISODate).toLatin1().constData());
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

} // namespace ruz::tool
