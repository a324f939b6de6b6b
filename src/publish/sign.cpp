/*
 * Creates key pairs, reads secret keys, and signs a download folder. Signing writes a release list
 * of every file's size and SHA-256 plus a signature over that list, then reads both back and
 * checks them the way a launcher does. The new list's sequence number comes from the folder's
 * present list and from a ".sequence" record beside the key file. rememberSigned raises that
 * record only after the signature checks out, so an unnumbered sign always counts above both.
 * readSecretKey and the present-signature test keep a public key from being used to sign.
 * signatureProblem runs the same launcher check against a public key file and turns each refusal
 * into words for staff.
 */
#include "publish/sign.h"

#include "core/folders.h"
#include "core/release_check.h"
#include "core/signing.h"
#include "patch/file_store.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ruz::publish {

namespace {

// Makes the path absolute and adds a trailing separator, so file names and store paths can be
// appended with a plain +.
QString absoluteFolder(const QString& folder) {
    return platform::withTrailingSeparator(QFileInfo(folder).absoluteFilePath());
}

// Returns nullopt for a missing path or a folder. A present but empty file gives empty bytes, not
// nullopt.
std::optional<QByteArray> fileBytes(const QString& path) {
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return platform::readFileBytes(path);
}

// The sequence number of the folder's present release list; 0 without one.
quint64 previousSequence(const QString& folder) {
    // Throws instead of returning 0 when the list exists but does not parse. Counting from 0 could
    // give a number below one that launchers have already accepted, so the message asks staff for
    // --sequence.
    const QString path = folder + LauncherFolder::ReleaseListFile;
    if (!QFileInfo(path).isFile())
        return 0;
    const auto list = parseReleaseList(platform::readFileBytes(path));
    if (!list)
        throw Error(QStringLiteral("%1 is not a release list; give --sequence.").arg(path));
    return list->sequence;
}

// Reads the first line of the key's sequence record as an unsigned number. A missing record gives
// 0, and so does a line that is not a number, because toULongLong returns 0 when it fails.
quint64 signedWithKey(const QString& secretKeyFile) {
    const QString path = sequenceRecordOf(secretKeyFile);
    if (!QFileInfo(path).isFile())
        return 0;
    return platform::loadLines(path).value(0).trimmed().toULongLong();
}

void rememberSigned(const QString& secretKeyFile, quint64 sequence) {
    // Only ever raises the record. Example: the record holds 7 and staff sign with --sequence 5;
    // the record stays 7, so the next unnumbered sign counts from 8.
    if (sequence <= signedWithKey(secretKeyFile))
        return;
    platform::writeFileAtomically(sequenceRecordOf(secretKeyFile),
                                  QByteArray::number(sequence) + "\r\n");
}

// A name is listable only if it has no control character (below 0x20, or 0x7F) and every character
// comes back unchanged after a round trip through one ANSI byte.
bool isListableName(const QString& name) {
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
            platform::ansiChar(platform::ansiByte(c)) != c)
            return false;
    return true;
}

} // namespace

// Only the secret half is written to disk; the public key line is returned for staff to hand out
// to launchers.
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

QString sequenceRecordOf(const QString& secretKeyFile) {
    return secretKeyFile + QStringLiteral(".sequence");
}

// Refuses a file whose group or others read bit is set, even if it holds a valid secret key. A key
// copied with a wide umask is therefore unusable until chmod 600.
QByteArray readSecretKey(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        throw Error(QStringLiteral("%1 holds no secret key: there is no such file.").arg(path));
    if (info.fileName().endsWith(QStringLiteral(".pub"), Qt::CaseInsensitive))
        throw Error(QStringLiteral("%1 is a public key file; sign with the secret key file that "
                                   "`ruz-tool keygen` wrote.")
                        .arg(path));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (info.permissions() & others)
        throw Error(QStringLiteral("%1 is readable by others, so it is no secret key file (keygen "
                                   "writes it owner-only; a public key cannot sign). If it is "
                                   "the secret key, make it owner-only: chmod 600 %1")
                        .arg(path));
    // The whole file must decode as one line of exactly Ed25519KeySize bytes; anything else is
    // reported as holding no secret key.
    const auto key = decodeLine(platform::readFileBytes(path), Ed25519KeySize);
    if (!key)
        throw Error(QStringLiteral("%1 holds no secret key.").arg(path));
    return *key;
}

SignResult signFolder(const SignRequest& request) {
    // The key is read before the folder is looked at, so a bad key file fails before any other
    // check.
    const QByteArray secretKey = readSecretKey(request.secretKeyFile);
    const QString folder = absoluteFolder(request.downloadFolder);
    if (!QFileInfo(folder).isDir())
        throw Error(QStringLiteral("%1 is not a folder.").arg(request.downloadFolder));
    const QString listPath = folder + LauncherFolder::ReleaseListFile;
    const QString signaturePath = folder + LauncherFolder::ReleaseSignatureFile;

    // The public key of the present signature, given in place of the secret one: every signature
    // made with it would fail at every player.
    const auto presentList = fileBytes(listPath);
    const auto presentSignature = fileBytes(signaturePath);
    // A signature verifies only under its true public key. If the given bytes verify the present
    // signature, they are that public key, even though the file passed the permission test.
    if (presentList && presentSignature) {
        const auto signature = decodeLine(*presentSignature, Ed25519SignatureSize);
        if (signature && verifySignature(secretKey, *presentList, *signature))
            throw Error(QStringLiteral("%1 holds the public key of the folder's signature, not "
                                       "its secret key; sign with the secret key file.")
                            .arg(request.secretKeyFile));
    }

    SignResult result;
    const quint64 remembered = signedWithKey(request.secretKeyFile);
    quint64 present = 0;
    // With a given sequence the present list is only needed for a warning, so an unreadable list
    // is ignored. Without one, previousSequence's throw stops the sign.
    if (request.sequence) {
        // A present list that cannot be read holds no number to warn about.
        try {
            present = previousSequence(folder);
        } catch (const Error&) {
        }
    } else {
        present = previousSequence(folder);
    }
    ReleaseList list;
    // Example: the present list has Folge 4 and the key record holds 6. With no sequence the new
    // list gets 7. With --sequence 3 both warnings below are added and 3 is still written.
    list.sequence = request.sequence ? *request.sequence : qMax(present, remembered) + 1;
    if (request.sequence && *request.sequence < present)
        result.warnings.append(QStringLiteral("Warning: the folder's present release list has "
                                              "Folge %1, higher than %2; every launcher that has "
                                              "accepted it will refuse this list.")
                                   .arg(present)
                                   .arg(*request.sequence));
    if (request.sequence && *request.sequence < remembered)
        result.warnings.append(QStringLiteral("Warning: Folge %1 is below Folge %2, which this key "
                                              "has signed already (%3); every launcher that has "
                                              "accepted that list will refuse this one.")
                                   .arg(*request.sequence)
                                   .arg(remembered)
                                   .arg(sequenceRecordOf(request.secretKeyFile)));
    // Expiry is now plus days × 86400 seconds in UTC; 30 days is 2,592,000 s. The day count is
    // widened to 64 bits before multiplying.
    list.expires = QDateTime::fromSecsSinceEpoch(
        QDateTime::currentSecsSinceEpoch() + qint64(request.days) * 86400, Qt::UTC);
    // Lists top-level files only, hidden ones included, sorted by name. Subfolders are not walked,
    // except the store below.
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // The file store's files are served from its folder, and listed by their path below the
    // download folder.
    const QString store = folder + DownloadFolder::StoreFolder;
    if (QFileInfo(store).isDir())
        for (const QString& name :
             QDir(store).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            names.append(DownloadFolder::storedFilePath(name));
    // The list and its signature are left out because the list cannot hold its own digest.
    for (const QString& name : names) {
        if (name == LauncherFolder::ReleaseListFile || name == LauncherFolder::ReleaseSignatureFile)
            continue;
        // One unlistable name stops the whole sign before anything is written.
        if (!isListableName(name))
            throw Error(QStringLiteral("The file name \"%1\" cannot be listed (control or "
                                       "non-Windows-1252 characters).")
                            .arg(name));
        const FileDigest digest = digestFile(folder + name);
        list.files.insert(name, {digest.size, digest.sha256});
    }

    const QByteArray text = formatReleaseList(list);
    // The signature covers the exact bytes that are written as the list, and is encoded on one
    // line ending in CRLF.
    const QByteArray signature = encodeLine(signMessage(secretKey, text)).toLatin1() + "\r\n";
    platform::writeFileAtomically(listPath, text);
    platform::writeFileAtomically(signaturePath, signature);
    // What players will fetch, read back and checked as they check it.
    const ReleaseVerdict verdict =
        checkRelease(encodeLine(publicKeyOf(secretKey)), fileBytes(listPath),
                     fileBytes(signaturePath), 0, QDateTime::currentDateTimeUtc());
    if (verdict.refusal != Refusal::None || verdict.list != list)
        throw Error(QStringLiteral("The signature written into %1 does not check out; the folder "
                                   "is not signed validly.")
                        .arg(folder));
    // The number is remembered only after the check passes, so a failed sign never raises the
    // key's record.
    rememberSigned(request.secretKeyFile, list.sequence);
    result.list = list;
    return result;
}

// A missing key file is reported in words rather than thrown. An empty result means the list is
// valid or only expired.
QString signatureProblem(const QString& downloadFolder, const QString& publicKeyFile) {
    const QString folder = absoluteFolder(downloadFolder);
    if (!QFileInfo(publicKeyFile).isFile())
        return QStringLiteral("%1 is no file.").arg(publicKeyFile);
    // Only the first line of the key file is used, as the launcher reads it.
    const QString keyLine = platform::loadLines(publicKeyFile).value(0);
    const ReleaseVerdict verdict =
        checkRelease(keyLine, fileBytes(folder + LauncherFolder::ReleaseListFile),
                     fileBytes(folder + LauncherFolder::ReleaseSignatureFile), 0,
                     QDateTime::currentDateTimeUtc());
    switch (verdict.refusal) {
    case Refusal::None:
    case Refusal::Expired: // reported by the folder check with its date
        return {};
    case Refusal::KeyUnreadable:
        return QStringLiteral("%1 holds no public key line.").arg(publicKeyFile);
    case Refusal::ListMissing:
        return QStringLiteral("the folder is not signed; players with the key in %1 refuse it.")
            .arg(publicKeyFile);
    case Refusal::SignatureBad:
        return QStringLiteral("the signature is not valid for the key in %1; every launcher with "
                              "that key refuses the folder (\"Signatur der Freigabeliste "
                              "ungültig\"). Sign it with that key's secret key.")
            .arg(publicKeyFile);
    case Refusal::ListMalformed:
        return QStringLiteral("the release list is signed but malformed: %1").arg(verdict.fault);
    // Any other refusal gets a general message naming the key file.
    default:
        return QStringLiteral("the release list is refused for the key in %1.").arg(publicKeyFile);
    }
}

} // namespace ruz::publish
