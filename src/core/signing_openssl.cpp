// The part of the signature code that calls OpenSSL's libcrypto: SHA-256 and Ed25519. The
// launcher program carries it in its network module, loaded on first use (see
// src/network_module); every other program links it.
#include "core/signing.h"

#include "platform/error.h"

#include <openssl/evp.h>

namespace ruz {

namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

[[noreturn]] void libraryFailure(const char* what) {
    throw Error(QStringLiteral("Kryptobibliothek: %1 fehlgeschlagen").arg(QLatin1String(what)));
}

const unsigned char* bytes(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

QByteArray rawKey(EVP_PKEY* key, bool secret) {
    QByteArray raw(Ed25519KeySize, '\0');
    size_t length = static_cast<size_t>(raw.size());
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    const int ok = secret ? EVP_PKEY_get_raw_private_key(key, out, &length)
                          : EVP_PKEY_get_raw_public_key(key, out, &length);
    if (ok != 1 || length != static_cast<size_t>(Ed25519KeySize))
        libraryFailure("EVP_PKEY_get_raw_key");
    return raw;
}

Pkey secretKeyObject(const QByteArray& secretKey) {
    if (secretKey.size() != Ed25519KeySize)
        throw Error(QStringLiteral("Der geheime Schlüssel hat nicht %1 Bytes").arg(Ed25519KeySize));
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(secretKey),
                                          static_cast<size_t>(secretKey.size())));
    if (!key)
        libraryFailure("EVP_PKEY_new_raw_private_key");
    return key;
}

} // namespace

struct Sha256::Impl {
    MdCtx ctx{EVP_MD_CTX_new()};
    void start() {
        if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
            libraryFailure("EVP_DigestInit_ex");
    }
};

Sha256::Sha256() : d(std::make_unique<Impl>()) {
    d->start();
}
Sha256::~Sha256() = default;

Sha256::Sha256(const Sha256& other) : d(std::make_unique<Impl>()) {
    *this = other;
}

Sha256& Sha256::operator=(const Sha256& other) {
    if (this != &other && EVP_MD_CTX_copy_ex(d->ctx.get(), other.d->ctx.get()) != 1)
        libraryFailure("EVP_MD_CTX_copy_ex");
    return *this;
}

void Sha256::update(const char* data, qint64 size) {
    if (size > 0 && EVP_DigestUpdate(d->ctx.get(), data, static_cast<size_t>(size)) != 1)
        libraryFailure("EVP_DigestUpdate");
}

QByteArray Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(d->ctx.get(), digest, &length) != 1)
        libraryFailure("EVP_DigestFinal_ex");
    d->start();
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length))
        .toHex();
}

KeyPair generateKeyPair() {
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1)
        libraryFailure("EVP_PKEY_keygen_init");
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        libraryFailure("EVP_PKEY_keygen");
    const Pkey key(raw);
    return {rawKey(key.get(), true), rawKey(key.get(), false)};
}

QByteArray publicKeyOf(const QByteArray& secretKey) {
    return rawKey(secretKeyObject(secretKey).get(), false);
}

QByteArray signMessage(const QByteArray& secretKey, const QByteArray& message) {
    const Pkey key = secretKeyObject(secretKey);
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        libraryFailure("EVP_DigestSignInit");
    QByteArray signature(Ed25519SignatureSize, '\0');
    size_t length = static_cast<size_t>(signature.size());
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       bytes(message), static_cast<size_t>(message.size())) != 1 ||
        length != static_cast<size_t>(Ed25519SignatureSize))
        libraryFailure("EVP_DigestSign");
    return signature;
}

bool verifySignature(const QByteArray& publicKey, const QByteArray& message,
                     const QByteArray& signature) {
    if (publicKey.size() != Ed25519KeySize || signature.size() != Ed25519SignatureSize)
        return false;
    const Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey),
                                               static_cast<size_t>(publicKey.size())));
    if (!key)
        return false;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        libraryFailure("EVP_DigestVerifyInit");
    return EVP_DigestVerify(ctx.get(), bytes(signature), static_cast<size_t>(signature.size()),
                            bytes(message), static_cast<size_t>(message.size())) == 1;
}

} // namespace ruz
