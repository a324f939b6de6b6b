// The decisions about a signed release, without any transfer: whether a release list and its
// signature are accepted, whether a fetched file matches its entry, the newest sequence number
// this launcher has accepted, and which public key the launcher checks against.
#pragma once

#include "core/folders.h"
#include "core/release_list.h"
#include "core/signing.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace ruz {

enum class Refusal {
    None,
    KeyUnreadable, // the launcher's key line does not decode to a public key
    ListMissing,   // release list or signature not on the server
    SignatureBad,  // signature does not decode or does not match
    ListMalformed, // validly signed, but not a list of the known layout (see the verdict's fault)
    Older,         // sequence number below the newest accepted one
    Expired,
    NotListed, // the file has no entry in the list
    Different, // size or SHA-256 differs from the entry
};

struct ReleaseVerdict {
    Refusal refusal = Refusal::None;
    ReleaseList list; // as signed, when accepted; also when Older or Expired
    QString fault;    // what is wrong with a malformed list
};

// Missing bytes (nullopt) stand for a file the server did not deliver. A list whose sequence
// equals the newest accepted one is the same release and is accepted again.
ReleaseVerdict checkRelease(const QString& publicKeyLine, const std::optional<QByteArray>& list,
                            const std::optional<QByteArray>& signature, quint64 newestAccepted,
                            const QDateTime& now);

Refusal checkFile(const ReleaseList& list, const QString& name, const FileDigest& digest);

// 0 when the launcher has accepted none yet (or the file cannot be read).
quint64 readNewestAccepted(const QString& starterDir);
// Keeps the higher of the stored and the given number. Throws ruz::Error when it cannot write.
void recordAccepted(const QString& starterDir, quint64 sequence);

// The key line of the file beside the launcher when there is one (its first line; empty when the
// file is empty or cannot be read, which every check then refuses), else the built-in one when it
// is not empty. Nothing: releases are not checked.
std::optional<QString> launcherPublicKey(const QString& starterDir, const QString& builtIn);

} // namespace ruz
