// keygen and sign: the shard staff's side of signed releases (release list and signature in
// core/release_list.h and core/release_check.h).
//
// Errors: throws ruz::Error with a message for staff; nothing is written then.
#pragma once

#include "core/release_list.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ruz::publish {

inline constexpr int DefaultExpiryDays = 30;

// Makes a new Ed25519 key pair, writes the secret key (one line of base64) owner-only into a new
// file (never over an existing one) and returns the public key line.
QString makeKeyPair(const QString& secretKeyFile);

// The secret key of a key file. Refused: a file named like a public key (".pub"), a file that
// others may read (keygen writes it owner-only; a public key file is readable by all), a file
// that does not hold one key line.
QByteArray readSecretKey(const QString& secretKeyFile);

// Where sign remembers the highest sequence number it has signed with a key: beside the key file.
QString sequenceRecordOf(const QString& secretKeyFile);

struct SignRequest {
    QString secretKeyFile;
    QString downloadFolder;
    int days = DefaultExpiryDays;
    // Given: written even when lower than the folder's list or than the key has signed (warned).
    std::optional<quint64> sequence;
};

struct SignResult {
    ReleaseList list;
    QStringList warnings;
};

// Writes the release list RUZivoduvFreigabe.lst (every file of the folder with its size and
// SHA-256, the file store's files as "RUZivoduvSpeicher/<name>") and its signature
// RUZivoduvFreigabe.sig, then reads both back and checks the signature with the key's public
// half. Without a given sequence the list counts one above the higher of the folder's present
// list and the highest number signed with this key. Refuses the public key of the folder's present
// signature given as the secret key.
SignResult signFolder(const SignRequest& request);

// Whether the folder's release list is signed validly for the public key line in publicKeyFile
// (its first line, as the launcher reads RUZivoduvSchluessel.pub): empty when it is, else what is
// wrong, in words for staff.
QString signatureProblem(const QString& downloadFolder, const QString& publicKeyFile);

} // namespace ruz::publish
