/*
 * Decides whether a signed release is accepted and whether a fetched file matches it. It also
 * keeps the highest accepted sequence number in a file beside the launcher. checkRelease tests the
 * key, the presence of both parts, the signature, the layout, the sequence and the expiry in that
 * order, and returns the first refusal. The list is parsed only after its signature is verified,
 * and from Older on the parsed list travels with the verdict.
 */
#include "core/release_check.h"

#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace ruz {

ReleaseVerdict checkRelease(const QString& publicKeyLine, const std::optional<QByteArray>& list,
                            const std::optional<QByteArray>& signature, quint64 newestAccepted,
                            const QDateTime& now) {
    const auto key = decodeLine(publicKeyLine.toLatin1(), Ed25519KeySize);
    if (!key)
        return {Refusal::KeyUnreadable, {}, {}};
    // Either part missing gives ListMissing before any signature work.
    if (!list || !signature)
        return {Refusal::ListMissing, {}, {}};
    const auto rawSignature = decodeLine(*signature, Ed25519SignatureSize);
    if (!rawSignature || !verifySignature(*key, *list, *rawSignature))
        return {Refusal::SignatureBad, {}, {}};
    QString fault;
    const auto parsed = parseReleaseList(*list, &fault);
    if (!parsed)
        return {Refusal::ListMalformed, {}, fault};
    // Newest accepted 7: a list with sequence 7 passes, one with 6 is Older.
    if (parsed->sequence < newestAccepted)
        return {Refusal::Older, *parsed, {}};
    // A time equal to the expiry still passes; only a later one is Expired.
    if (now > parsed->expires)
        return {Refusal::Expired, *parsed, {}};
    return {Refusal::None, *parsed, {}};
}

Refusal checkFile(const ReleaseList& list, const QString& name, const FileDigest& digest) {
    const auto entry = list.files.constFind(name);
    if (entry == list.files.cend())
        return Refusal::NotListed;
    if (entry->size != digest.size || entry->sha256 != digest.sha256)
        return Refusal::Different;
    return Refusal::None;
}

quint64 readNewestAccepted(const QString& starterDir) {
    const QString path = LauncherFolder(starterDir).newestAccepted();
    if (!platform::fileExists(path))
        return 0;
    try {
        // Only the first line, trimmed, is read; text that is not a number gives 0 from
        // toULongLong, the same as no file.
        return platform::loadLines(path).value(0).trimmed().toULongLong();
    } catch (const Error&) {
        return 0;
    }
}

void recordAccepted(const QString& starterDir, quint64 sequence) {
    // The stored number never goes down: with 9 stored, passing 8 writes nothing.
    if (sequence <= readNewestAccepted(starterDir))
        return;
    platform::saveLines(LauncherFolder(starterDir).newestAccepted(), {QString::number(sequence)});
}

std::optional<QString> launcherPublicKey(const QString& starterDir, const QString& builtIn) {
    const QString path = LauncherFolder(starterDir).publicKey();
    // Whatever stands at the name (a folder, a link to nowhere, a file this user cannot read) is
    // a key that every check refuses, never the absence of a key.
    if (!platform::nameExists(path)) {
        if (builtIn.trimmed().isEmpty())
            return std::nullopt;
        return builtIn.trimmed();
    }
    try {
        return platform::loadLines(path).value(0).trimmed();
    } catch (const Error&) {
        return QString();
    }
}

} // namespace ruz
