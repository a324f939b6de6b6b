// SHA-256 and Ed25519 as the release check uses them: published test vectors, pieces fed in any
// split, signatures that match only their key and message, and the one-line text form.
#include "core/signing.h"
#include "platform/error.h"

#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz;

namespace {

// The expected digest is given as lowercase hex, which is the form hexDigest returns.
struct DigestCase {
    const char* name;
    QByteArray input;
    QByteArray hex;
};

// Each input is fed in pieces of 1, 63 and 4096 bytes, so the 64-byte block boundaries fall
// mid-piece, exactly on a piece, and across many blocks at once.
TEST(Sha256, GivesTheKnownDigestsHoweverTheBytesArrive) {
    const DigestCase cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", QByteArray(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const DigestCase& c : cases) {
        for (const qsizetype piece : {qsizetype(1), qsizetype(63), qsizetype(4096)}) {
            // One-byte pieces are skipped for the million-byte input, which would otherwise take a
            // million update calls.
            if (piece == 1 && c.input.size() > 1000)
                continue;
            Sha256 hash;
            for (qsizetype at = 0; at < c.input.size(); at += piece)
                hash.update(c.input.mid(at, piece));
            EXPECT_EQ(hash.hexDigest(), c.hex) << c.name << " in pieces of " << piece;
        }
    }
    // hexDigest resets the state, so bytes fed before it ("xyz") must not leak into the next
    // digest.
    Sha256 reused;
    reused.update(QByteArray("xyz"));
    reused.hexDigest();
    reused.update(QByteArray("abc"));
    EXPECT_EQ(reused.hexDigest(), cases[1].hex) << "starts over after a digest";
}

TEST(Sha256, ACopyGoesOnFromTheStateSoFar) {
    Sha256 start;
    start.update(QByteArray("ab"));
    // The copy constructor carries over the bytes absorbed so far, so "ab" plus "c" gives the
    // digest of "abc".
    Sha256 copy(start);
    copy.update(QByteArray("c"));
    EXPECT_EQ(copy.hexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // the original is unchanged by the copy's bytes; assigning takes its state back
    copy.update(QByteArray("zzz"));
    // Assignment throws away the copy's "zzz" and takes the state of start, which holds only "ab".
    copy = start;
    start.update(QByteArray("c"));
    copy.update(QByteArray("c"));
    EXPECT_EQ(start.hexDigest(), copy.hexDigest());
}

// 3 MiB plus 17 bytes, patterned by i*7 truncated to a char, so a file read in chunks cannot match
// by chance. digestFile returns the byte count and the hex SHA-256, and a missing file throws.
TEST(Sha256, DigestsAFileWithItsSize) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.bin");
    QByteArray content(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    ruz::test::writeBytes(path, content);
    Sha256 whole;
    whole.update(content);
    const FileDigest d = digestFile(path);
    EXPECT_EQ(d.size, content.size());
    EXPECT_EQ(d.sha256, whole.hexDigest());
    EXPECT_THROW(digestFile(dir.filePath("missing")), ruz::Error);
}

// RFC 8032, section 7.1, test 2.
TEST(Ed25519, SignsAsThePublishedVector) {
    const QByteArray secret =
        QByteArray::fromHex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
    const QByteArray publicKey =
        QByteArray::fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const QByteArray message = QByteArray::fromHex("72");
    const QByteArray signature =
        QByteArray::fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                            "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    // publicKeyOf derives the key from the 32-byte secret. Signing is deterministic, so the exact
    // signature bytes can be compared.
    EXPECT_EQ(publicKeyOf(secret), publicKey);
    EXPECT_EQ(signMessage(secret, message), signature);
    EXPECT_TRUE(verifySignature(publicKey, message, signature));
}

TEST(Ed25519, AcceptsOnlyTheSignersKeyAndTheSignedBytes) {
    // generateKeyPair is random per call, so two pairs are checked as different before being used.
    const KeyPair staff = generateKeyPair();
    const KeyPair other = generateKeyPair();
    ASSERT_EQ(staff.secretKey.size(), Ed25519KeySize);
    ASSERT_EQ(staff.publicKey, publicKeyOf(staff.secretKey));
    ASSERT_NE(staff.publicKey, other.publicKey);
    const QByteArray message = "Folge 3\r\n";
    const QByteArray signature = signMessage(staff.secretKey, message);
    QByteArray flipped = signature;
    // Flipping the lowest bit of one byte in the middle of the signature must be enough to reject
    // it.
    flipped[10] = static_cast<char>(flipped[10] ^ 1);

    // Each case changes one input away from the signed triple. Keys and signatures of the wrong
    // length, and an all-zero key, must return false rather than throw.
    struct Case {
        const char* name;
        QByteArray key, message, signature;
        bool accepted;
    } cases[] = {
        {"as signed", staff.publicKey, message, signature, true},
        {"other key", other.publicKey, message, signature, false},
        {"other signer", staff.publicKey, message, signMessage(other.secretKey, message), false},
        {"message changed", staff.publicKey, "Folge 4\r\n", signature, false},
        {"message longer", staff.publicKey, message + ' ', signature, false},
        {"signature bit flipped", staff.publicKey, message, flipped, false},
        {"signature cut", staff.publicKey, message, signature.left(63), false},
        {"key cut", staff.publicKey.left(31), message, signature, false},
        {"all-zero key", QByteArray(32, '\0'), message, signature, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verifySignature(c.key, c.message, c.signature), c.accepted) << c.name;
    // signMessage, by contrast, throws on a secret of the wrong size.
    EXPECT_THROW(signMessage(QByteArray(5, 'x'), message), ruz::Error);
}

// encodeLine gives one base64 line. decodeLine trims surrounding spaces and CRLF, then requires
// exactly the given number of decoded bytes (here 32), so empty, non-base64, cut or doubled text
// gives an empty result.
TEST(KeyLine, RoundTripsAndRefusesWhatIsNotAKey) {
    const QByteArray raw = generateKeyPair().publicKey;
    const QString line = encodeLine(raw);
    EXPECT_FALSE(line.contains(u'\n'));
    EXPECT_EQ(decodeLine(line.toLatin1(), 32), raw);
    EXPECT_EQ(decodeLine("  " + line.toLatin1() + "\r\n", 32), raw);
    for (const QByteArray& bad : {QByteArray(), QByteArray("not base64 !"),
                                  line.toLatin1().left(20), (line + line).toLatin1()})
        EXPECT_FALSE(decodeLine(bad, 32)) << bad.constData();
}

} // namespace
