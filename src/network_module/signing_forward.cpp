// The launcher program's SHA-256 and Ed25519 calls: each goes to the network module (loaded by the
// first of them), which runs them over libcrypto as the linked code does.
#include "core/signing.h"

#include "network_module/network_calls.h"
#include "network_module/network_module.h"

namespace ruz {

using network_module::networkCalls;

struct Sha256::Impl {
    explicit Impl(network_module::ModuleSha256* made) : hash(made) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { networkCalls().deleteSha256(hash); }
    network_module::ModuleSha256* const hash;
};

Sha256::Sha256() : d(std::make_unique<Impl>(networkCalls().newSha256())) {}

Sha256::~Sha256() = default;

Sha256::Sha256(const Sha256& other)
    : d(std::make_unique<Impl>(networkCalls().copySha256(other.d->hash))) {}

Sha256& Sha256::operator=(const Sha256& other) {
    if (this != &other)
        networkCalls().assignSha256(d->hash, other.d->hash);
    return *this;
}

void Sha256::update(const char* data, qint64 size) {
    networkCalls().updateSha256(d->hash, data, size);
}

QByteArray Sha256::hexDigest() {
    return networkCalls().hexDigest(d->hash);
}

KeyPair generateKeyPair() {
    return networkCalls().generateKeyPair();
}

QByteArray publicKeyOf(const QByteArray& secretKey) {
    return networkCalls().publicKeyOf(secretKey);
}

QByteArray signMessage(const QByteArray& secretKey, const QByteArray& message) {
    return networkCalls().signMessage(secretKey, message);
}

bool verifySignature(const QByteArray& publicKey, const QByteArray& message,
                     const QByteArray& signature) {
    return networkCalls().verifySignature(publicKey, message, signature);
}

} // namespace ruz
