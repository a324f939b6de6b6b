/*
 * Fetches the release list and its signature, judges them with checkRelease, and tells for each
 * downloaded file whether it may be installed. When it may not, it gives German texts for the
 * player and the log. verdict() caches its result and records an accepted sequence. listed() gives
 * a file's expected digest, and refuse() checks a fetched file through waitOutShardUpdate, whose
 * reset callback clears the cached verdict. fetch() notes an unreachable server, so that a list
 * lost to a dead connection is told apart from one the server lacks.
 */
#include "core/release_guard.h"

#include "core/url_passwords.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace ruz {

namespace {

const QString Heading = QStringLiteral("*** Fehler in der Freigabe ***\r\n");
const QString NothingInstalled =
    QStringLiteral(" Aus Sicherheitsgründen wird nichts installiert. Bitte kontaktiere einen "
                   "Staffler von TheQM zwecks Prüfung des Fehlers.");

// Always converted to UTC and marked " UTC", so the text does not depend on the machine's time
// zone.
QString stamp(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("dd.MM.yyyy HH:mm")) + QStringLiteral(" UTC");
}

} // namespace

ReleaseRefusal refusalTexts(Refusal refusal, const QString& fileName, const ReleaseList& list,
                            const QString& stage, quint64 newestAccepted, const QString& fault,
                            const QString& mirror) {
    QString message;
    QString log;
    // Whose list it is: the download server's, or the mirror's that sent it.
    const QString whose = mirror.isEmpty() ? QStringLiteral("des Downloadservers")
                                           : QStringLiteral("des Spiegels ") + shownUrl(mirror);
    // Empty for the download server, so log lines name a mirror only when a mirror sent the list.
    const QString fromMirror =
        mirror.isEmpty() ? QString() : QStringLiteral(" vom Spiegel ") + shownUrl(mirror);
    switch (refusal) {
    // None leaves both texts empty: the result is the heading and closing sentence around nothing,
    // and a log holding only the stage in brackets.
    case Refusal::None:
        break;
    case Refusal::KeyUnreadable:
        message = QStringLiteral("Der Schlüssel in der Datei ") + LauncherFolder::PublicKeyFile +
                  QStringLiteral(" ist nicht lesbar.");
        log = QStringLiteral("Schlüsseldatei ") + LauncherFolder::PublicKeyFile +
              QStringLiteral(" unlesbar");
        break;
    case Refusal::ListMissing:
        message = QStringLiteral("Die Freigabeliste oder ihre Signatur ist auf dem Downloadserver "
                                 "nicht vorhanden.");
        log = QStringLiteral("Freigabeliste ") + LauncherFolder::ReleaseListFile +
              QStringLiteral(" oder ") + LauncherFolder::ReleaseSignatureFile +
              QStringLiteral(" auf dem Downloadserver nicht vorhanden");
        break;
    case Refusal::SignatureBad:
        message = QStringLiteral("Die Signatur der Freigabeliste ist ungültig.");
        log = QStringLiteral("Signatur der Freigabeliste ungültig");
        break;
    case Refusal::ListMalformed:
        message = QStringLiteral("Die Freigabeliste ist gültig signiert, aber nicht lesbar: %1.")
                      .arg(fault);
        log = QStringLiteral("Freigabeliste ") + LauncherFolder::ReleaseListFile +
              QStringLiteral(" nicht lesbar: ") + fault;
        break;
    case Refusal::Older:
        message = QStringLiteral("Die Freigabeliste %1 (Folge %2) ist älter als die zuletzt "
                                 "angenommene.")
                      .arg(whose)
                      .arg(list.sequence);
        // For the staff member the player reports to: the number to sign above.
        if (newestAccepted > 0)
            message += QStringLiteral(" Zuletzt angenommen wurde Folge %1; der Staff setzt die "
                                      "Folge mit „ruz-tool sign --sequence %2“ darüber.")
                           .arg(newestAccepted)
                           .arg(newestAccepted + 1);
        // From a mirror the log reads "Freigabeliste Folge 5 vom Spiegel <shown URL> älter ...";
        // from the download server the mirror part is empty.
        log = QStringLiteral("Freigabeliste Folge %1%2 älter als die zuletzt angenommene")
                  .arg(list.sequence)
                  .arg(fromMirror);
        break;
    case Refusal::Expired:
        message = QStringLiteral("Die Freigabeliste %1 ist am %2 abgelaufen.")
                      .arg(whose, stamp(list.expires));
        log = QStringLiteral("Freigabeliste Folge %1%2 am %3 abgelaufen")
                  .arg(list.sequence)
                  .arg(fromMirror, stamp(list.expires));
        break;
    case Refusal::NotListed:
        message = QStringLiteral("Die Datei ") + fileName +
                  QStringLiteral(" steht nicht in der Freigabeliste.");
        log = QStringLiteral("Datei ") + fileName + QStringLiteral(" nicht in der Freigabeliste");
        break;
    case Refusal::Different:
        message = QStringLiteral("Die geladene Datei ") + fileName +
                  QStringLiteral(" weicht von der Freigabeliste ab.");
        log = QStringLiteral("Datei ") + fileName +
              QStringLiteral(" weicht von der Freigabeliste ab");
        break;
    }
    // The player text always opens with the heading and ends with NothingInstalled; the log ends
    // with the stage in brackets.
    return {Heading + message + NothingInstalled,
            log + QStringLiteral(" (") + stage + QStringLiteral(")")};
}

ReleaseGuard::ReleaseGuard(LauncherFolder launcher, Downloads& downloads, UpdateReport& report,
                           Checkpoint checkpoint, std::optional<QString> publicKeyLine, Clock clock)
    : launcher_(std::move(launcher)), downloads_(downloads),
      publicKeyLine_(std::move(publicKeyLine)), clock_(std::move(clock)), report_(report),
      checkpoint_(std::move(checkpoint)) {
    // An empty clock falls back to the current UTC time.
    if (!clock_)
        clock_ = [] { return QDateTime::currentDateTimeUtc(); };
}

std::optional<QByteArray> ReleaseGuard::fetch(const QString& name) {
    const QString local = launcher_.file(name);
    std::optional<QByteArray> bytes;
    try {
        // Only a file whose size the server reports is downloaded, and then no more than
        // SmallFileLimit.
        const RemoteSize size = downloads_.sizeQuery(name);
        if (size.known()) {
            const DownloadEnd end = downloads_.download(name, local, SmallFileLimit);
            if (end == DownloadEnd::Complete) {
                bytes = platform::readFileBytes(local);
                // Only the release list's sending mirror is kept, for the texts that say whose
                // list it is.
                if (name == LauncherFolder::ReleaseListFile)
                    listMirror_ = downloads_.mirrorThatSent(local);
            }
            // Within one verdict unreachable_ can only turn true: a Broken end sets it, and other
            // ends leave it as it was.
            unreachable_ = unreachable_ || end == DownloadEnd::Broken;
        } else {
            // A question that got no answer at all (no connection, a broken reply, a refusing
            // proxy) is a connection failure as much as a server that is down.
            unreachable_ =
                unreachable_ || size.serverDown || size.kind == RemoteSize::Kind::NoAnswer;
        }
    } catch (const Error&) {
        // A transfer broken off: the server did not deliver the file.
        unreachable_ = true;
    }
    // The local copy is removed whether or not bytes were read; the bytes stay only in memory.
    platform::removeFile(local);
    return bytes;
}

const ReleaseVerdict& ReleaseGuard::verdict() {
    if (!verdict_) {
        // Both are cleared so that they describe only the fetch behind the verdict about to be
        // cached.
        unreachable_ = false;
        listMirror_.clear();
        std::optional<QByteArray> list;
        std::optional<QByteArray> signature;
        // With an empty key line no transfer is made, and checkRelease judges with both parts
        // missing. The signature is fetched only when the list came.
        if (!publicKeyLine_->isEmpty()) {
            list = fetch(LauncherFolder::ReleaseListFile);
            if (list)
                signature = fetch(LauncherFolder::ReleaseSignatureFile);
        }
        verdict_ = checkRelease(*publicKeyLine_, list, signature,
                                readNewestAccepted(launcher_.path()), clock_());
        // Only an accepted verdict raises the stored sequence. recordAccepted throws when it
        // cannot write.
        if (verdict_->refusal == Refusal::None)
            recordAccepted(launcher_.path(), verdict_->list.sequence);
    }
    return *verdict_;
}

std::optional<FileDigest> ReleaseGuard::listed(const QString& name) {
    if (!active())
        return std::nullopt;
    const ReleaseVerdict& release = verdict();
    const auto entry = release.list.files.constFind(name);
    // A refused verdict gives no digest, even when an Older or Expired list has an entry for the
    // name.
    if (release.refusal != Refusal::None || entry == release.list.files.constEnd())
        return std::nullopt;
    return FileDigest{entry->size, entry->sha256};
}

std::optional<ReleaseRefusal> ReleaseGuard::refuse(const QString& name, const QString& localPath,
                                                   const QString& stage) {
    if (!active())
        return std::nullopt;
    std::optional<FileDigest> digest;
    // verdict() fetches again only after the reset callback has cleared verdict_. The digest is
    // worked out once, from the download's streamed one when there is one, else by reading the
    // file.
    const auto check = [&] {
        const ReleaseVerdict& release = verdict();
        if (release.refusal != Refusal::None)
            return release.refusal;
        if (!digest) {
            const std::optional<FileDigest> streamed = downloads_.finishedDigest(name, localPath);
            digest = streamed ? *streamed : digestFile(localPath);
        }
        return checkFile(release.list, name, *digest);
    };
    const Refusal refusal = waitOutShardUpdate(
        updateWait_, name, stage, check, [this] { verdict_.reset(); }, report_, checkpoint_);
    if (refusal == Refusal::None)
        return std::nullopt;
    // A missing list on an unreachable server gives empty texts with the flag set, apart from a
    // list the server truly lacks.
    if (refusal == Refusal::ListMissing && unreachable_)
        return ReleaseRefusal{{}, {}, true};
    const ReleaseVerdict& release = verdict();
    // The newest accepted number is looked up only for Older, whose message names it and the one
    // to sign above. Other refusals pass 0, which leaves that sentence out.
    return refusalTexts(refusal, name, release.list, stage,
                        refusal == Refusal::Older ? readNewestAccepted(launcher_.path()) : 0,
                        release.fault, listMirror_);
}

} // namespace ruz
