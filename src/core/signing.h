// The cryptography of signed releases, as thin wrappers over OpenSSL's libcrypto: SHA-256 fed
// piece by piece, Ed25519 key pairs, detached signatures, and the one-line text form of keys and
// signatures (base64 of the raw bytes).
//
// Errors: a failure of the library itself (out of memory, no random numbers) is thrown as
// ruz::Error; a key or signature that does not decode or does not match is an ordinary answer.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace ruz {

inline constexpr int Ed25519KeySize = 32;
inline constexpr int Ed25519SignatureSize = 64;

// SHA-256 over bytes fed in any number of pieces, so that a file can be hashed as it arrives. A
// copy carries the state so far: a download keeps one from the start of a piece to go back to
// when the piece comes again.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);

    void update(const char* data, qint64 size);
    void update(QByteArrayView bytes) { update(bytes.data(), bytes.size()); }
    // The digest as 64 lower-case hex digits; the hasher starts over afterwards.
    QByteArray hexDigest();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// SHA-256 of a whole file as 64 lower-case hex digits, and its size. Throws ruz::Error when the
// file cannot be read.
struct FileDigest {
    qint64 size = 0;
    QByteArray sha256;
};
FileDigest digestFile(const QString& path);

// Raw keys: the 32-byte Ed25519 seed (secret) and the 32-byte public key.
struct KeyPair {
    QByteArray secretKey;
    QByteArray publicKey;
};
KeyPair generateKeyPair();
// The public key that belongs to a secret key; throws ruz::Error for a key of the wrong size.
QByteArray publicKeyOf(const QByteArray& secretKey);

QByteArray signMessage(const QByteArray& secretKey, const QByteArray& message);
// False for a key or signature of the wrong size as well as for a signature that does not match.
bool verifySignature(const QByteArray& publicKey, const QByteArray& message,
                     const QByteArray& signature);

// One line of text for a key or a signature: base64 of the raw bytes.
QString encodeLine(const QByteArray& raw);
// The raw bytes of such a line (surrounding white space ignored), when it decodes to exactly
// `size` bytes.
std::optional<QByteArray> decodeLine(QByteArrayView text, int size);

} // namespace ruz
