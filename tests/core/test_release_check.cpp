// The decisions of the release check: which lists are accepted for which key, sequence and
// moment, which fetched files match their entry, the newest accepted number beside the launcher,
// and which key the launcher checks with.
#include "core/release_check.h"
#include "core/release_guard.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace ruz;
using ruz::test::writeBytes;

namespace {

// Hashes the bytes and returns the hex digest, the form in which a list entry records a file's
// SHA-256.
QByteArray Sha256Hex(const QByteArray& bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.hexDigest();
}

// A fixed moment passed to every check in place of the clock, so the expiry results do not depend
// on when the tests run. For example, an expiry of Now.addSecs(-1) is always one second past.
const QDateTime Now(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);

// Builds a list with the given sequence and expiry that names only patch.zip, at size 3 with the
// hash of "abc". The size matches the three bytes of "abc", so only a digest of exactly those
// bytes matches the entry.
ReleaseList listOf(quint64 sequence, const QDateTime& expires) {
    ReleaseList list;
    list.sequence = sequence;
    list.expires = expires;
    list.files.insert(QStringLiteral("patch.zip"), {3, Sha256Hex("abc")});
    return list;
}

// Every case uses the sequence-5 list unless it says otherwise. It is accepted when the newest
// accepted sequence is 0, 4 or 5, since an equal sequence passes as the same release again. At 6
// it is refused as Older.
TEST(CheckRelease, AcceptsOnlyAValidCurrentListSignedWithTheLaunchersKey) {
    const KeyPair staff = generateKeyPair();
    const KeyPair other = generateKeyPair();
    const QString key = encodeLine(staff.publicKey);
    const QByteArray list = formatReleaseList(listOf(5, Now.addDays(30)));
    const QByteArray signature = encodeLine(signMessage(staff.secretKey, list)).toLatin1();
    // Signs any bytes with any key pair, so each case's signature covers exactly the list it
    // carries, or deliberately does not.
    const auto signedBy = [&](const KeyPair& k, const QByteArray& bytes) {
        return encodeLine(signMessage(k.secretKey, bytes)).toLatin1();
    };
    // Validly signed by the staff key, so only its expiry, one second before Now, can refuse it.
    const QByteArray expired = formatReleaseList(listOf(5, Now.addSecs(-1)));
    // Signed with the staff key, so it passes the signature check and is refused as ListMalformed
    // rather than SignatureBad.
    const QByteArray malformed = "Folge 9\r\n";

    // std::nullopt stands for a file that is absent. A missing list and a missing signature both
    // give ListMissing.
    struct Case {
        const char* name;
        QString key;
        std::optional<QByteArray> list, signature;
        quint64 newestAccepted;
        Refusal refusal;
    } cases[] = {
        {"first release", key, list, signature, 0, Refusal::None},
        {"same release again", key, list, signature, 5, Refusal::None},
        {"newer than accepted", key, list, signature, 4, Refusal::None},
        {"signature with line end", key, list, signature + "\r\n", 0, Refusal::None},
        {"older than accepted", key, list, signature, 6, Refusal::Older},
        {"expired", key, expired, signedBy(staff, expired), 0, Refusal::Expired},
        {"list missing", key, std::nullopt, signature, 0, Refusal::ListMissing},
        {"signature missing", key, list, std::nullopt, 0, Refusal::ListMissing},
        {"signed with another key", key, list, signedBy(other, list), 0, Refusal::SignatureBad},
        {"list changed after signing", key, list + "Datei 1 " + QByteArray(64, '0') + " x\r\n",
         signature, 0, Refusal::SignatureBad},
        {"signature not base64", key, list, "???", 0, Refusal::SignatureBad},
        {"empty signature", key, list, "", 0, Refusal::SignatureBad},
        {"signed but malformed", key, malformed, signedBy(staff, malformed), 0,
         Refusal::ListMalformed},
        {"key unreadable", "kein Schlüssel", list, signature, 0, Refusal::KeyUnreadable},
        {"key empty", "", list, signature, 0, Refusal::KeyUnreadable},
    };
    // An accepted verdict must also carry the parsed list, with its sequence of 5.
    for (const Case& c : cases) {
        const ReleaseVerdict v = checkRelease(c.key, c.list, c.signature, c.newestAccepted, Now);
        EXPECT_EQ(v.refusal, c.refusal) << c.name;
        if (c.refusal == Refusal::None) {
            EXPECT_EQ(v.list.sequence, 5u) << c.name;
        }
    }
}

// A list the staff signed but wrote wrongly is no forged signature: the player's message and the
// log book say what is wrong with it.
TEST(CheckRelease, ASignedListThatIsMalformedSaysWhatIsWrong) {
    const KeyPair staff = generateKeyPair();
    const QString key = encodeLine(staff.publicKey);
    // Each faulty list is derived from a correctly formatted one by a single replacement, so each
    // case holds exactly one fault.
    const QByteArray good = formatReleaseList(listOf(5, Now.addDays(30)));
    QByteArray otherLayout = good;
    otherLayout.replace("RUZivoduv-Freigabeliste 1", "RUZivoduv-Freigabeliste 2");
    QByteArray badExpiry = good;
    badExpiry.replace(Now.addDays(30).toString(Qt::ISODate).toLatin1(), "morgen");
    struct Case {
        const char* name;
        QByteArray list;
        QString fault;
    } cases[] = {
        {"unknown layout", otherLayout,
         "unbekanntes Format \"RUZivoduv-Freigabeliste 2\" (erwartet \"RUZivoduv-Freigabeliste "
         "1\")"},
        {"bad expiry", badExpiry,
         "Ablauf \"morgen\" ist kein Zeitpunkt in UTC (etwa 2027-01-15T18:00:00Z)"},
        {"lines ended by LF", QByteArray(good).replace("\r\n", "\n"),
         "die letzte Zeile endet nicht mit CR LF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each list is signed as it stands, so the signature passes and the refusal can only come
        // from reading the list.
        const QByteArray signature = encodeLine(signMessage(staff.secretKey, c.list)).toLatin1();
        const ReleaseVerdict v = checkRelease(key, c.list, signature, 0, Now);
        EXPECT_EQ(v.refusal, Refusal::ListMalformed);
        EXPECT_EQ(v.fault, c.fault);
        // The fault text is embedded verbatim in both the player's message and the log line. The
        // log line ends with the caller's tag in parentheses.
        const ReleaseRefusal texts =
            refusalTexts(v.refusal, "patch.zip", v.list, "Timer6", 0, v.fault);
        EXPECT_TRUE(texts.message.contains(
            "Die Freigabeliste ist gültig signiert, aber nicht lesbar: " + c.fault + "."));
        EXPECT_EQ(texts.logLine,
                  "Freigabeliste RUZivoduvFreigabe.lst nicht lesbar: " + c.fault + " (Timer6)");
    }
}

// The list expires exactly at Now, yet the listed file still passes, so checkFile judges only the
// name, size and hash. The name is matched with case, and a wrong size with the right hash is
// still Different.
TEST(CheckFile, AcceptsOnlyAFileOfTheListedSizeAndHash) {
    const ReleaseList list = listOf(1, Now);
    struct Case {
        const char* name;
        QString file;
        FileDigest digest;
        Refusal refusal;
    } cases[] = {
        {"as listed", "patch.zip", {3, Sha256Hex("abc")}, Refusal::None},
        {"other hash", "patch.zip", {3, Sha256Hex("abd")}, Refusal::Different},
        {"other size", "patch.zip", {4, Sha256Hex("abc")}, Refusal::Different},
        {"name in other case", "Patch.zip", {3, Sha256Hex("abc")}, Refusal::NotListed},
        {"not listed", "other.zip", {3, Sha256Hex("abc")}, Refusal::NotListed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkFile(list, c.file, c.digest), c.refusal) << c.name;
}

// With no record the value reads 0, and recording a lower sequence such as 3 keeps 7.
TEST(NewestAccepted, StartsAtZeroAndOnlyGrows) {
    QTemporaryDir dir;
    const QString starter = dir.path() + u'/';
    EXPECT_EQ(readNewestAccepted(starter), 0u);
    recordAccepted(starter, 7);
    EXPECT_EQ(readNewestAccepted(starter), 7u);
    recordAccepted(starter, 3);
    EXPECT_EQ(readNewestAccepted(starter), 7u);
    recordAccepted(starter, 8);
    EXPECT_EQ(readNewestAccepted(starter), 8u);
    // A name ending in .txt would be deleted by the clean-up, and a missing record reads back as
    // 0.
    EXPECT_FALSE(
        LauncherFolder::NewestAcceptedFile.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        << "the launcher folder's clean-up deletes *.txt";
}

// The key file beside the launcher wins over the built-in key, with its CR LF trimmed. A blank
// built-in key with no file gives std::nullopt, which means no checking. An empty file gives an
// empty string instead.
TEST(LauncherPublicKey, TakesTheFileBesideTheLauncherOverTheBuiltInKey) {
    QTemporaryDir dir;
    const QString starter = dir.path() + u'/';
    EXPECT_EQ(launcherPublicKey(starter, ""), std::nullopt) << "no key: no checking";
    EXPECT_EQ(launcherPublicKey(starter, "  "), std::nullopt);
    EXPECT_EQ(launcherPublicKey(starter, "built-in"), QStringLiteral("built-in"));
    writeBytes(starter + LauncherFolder::PublicKeyFile, "from file\r\n");
    EXPECT_EQ(launcherPublicKey(starter, "built-in"), QStringLiteral("from file"));
    EXPECT_EQ(launcherPublicKey(starter, ""), QStringLiteral("from file"));
    writeBytes(starter + LauncherFolder::PublicKeyFile, "");
    EXPECT_EQ(launcherPublicKey(starter, "built-in"), QString())
        << "an empty key file is refused by every check, never taken as no key";
}

// A directory or a dangling link at the key file's name gives an empty string, not std::nullopt,
// even when a built-in key is present.
TEST(LauncherPublicKey, ANameThatHoldsNoReadableKeyIsRefusedNeverTakenAsNoKey) {
    const std::function<void(const QString&)> plants[] = {
        [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); },
        [](const QString& path) { ASSERT_TRUE(QFile::link("/nirgendwo/schluessel.pub", path)); },
    };
    for (const auto& plant : plants) {
        QTemporaryDir dir;
        const QString starter = dir.path() + u'/';
        plant(starter + LauncherFolder::PublicKeyFile);
        EXPECT_EQ(launcherPublicKey(starter, ""), QString());
        EXPECT_EQ(launcherPublicKey(starter, "built-in"), QString());
        // The list "x" and signature "y" are nonsense, yet the refusal is KeyUnreadable, so the
        // key is judged before them.
        EXPECT_EQ(checkRelease(*launcherPublicKey(starter, ""), QByteArray("x"), QByteArray("y"), 0,
                               QDateTime::currentDateTimeUtc())
                      .refusal,
                  Refusal::KeyUnreadable);
    }
}

} // namespace
