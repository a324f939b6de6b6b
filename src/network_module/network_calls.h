// The calls between the launcher program and its network module: the HTTP client over libcurl
// and the signature code over libcrypto, compiled into a shared library of their own that the
// program carries inside itself and loads after its first frame, so that neither library (nor
// the thirty it pulls in) is loaded and relocated before the window shows.
//
// The module hands out one table of plain functions; the program's own platform::HttpClient and
// signing functions forward to it (http_client_forward.cpp, signing_forward.cpp). Both sides are
// built from the same sources in the same build, so the table needs no version. Exceptions pass
// through unchanged: the module throws the same ruz::Error kinds the linked code does.
#pragma once

#include "core/signing.h"
#include "platform/http_client.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

namespace ruz::network_module {

// The module's objects, seen from the program only through these handles.
struct ModuleHttpClient;
struct ModuleSha256;

struct NetworkCalls {
    ModuleHttpClient* (*newHttpClient)();
    void (*deleteHttpClient)(ModuleHttpClient* client);
    void (*setProxy)(ModuleHttpClient* client, const platform::HttpProxy& proxy);
    void (*setLimits)(ModuleHttpClient* client, const platform::HttpLimits& limits);
    void (*forgetConnection)(ModuleHttpClient* client);
    void (*setProgressHook)(ModuleHttpClient* client, std::function<void()> hook,
                            std::chrono::milliseconds interval);
    void (*setCaBundle)(ModuleHttpClient* client, const QString& pemFile);
    platform::HttpResponse (*head)(ModuleHttpClient* client, const QString& url,
                                   const platform::HttpRequestOptions& options);
    platform::HttpResponse (*get)(ModuleHttpClient* client, const QString& url, QIODevice& target,
                                  const platform::HttpRequestOptions& options);

    ModuleSha256* (*newSha256)();
    ModuleSha256* (*copySha256)(const ModuleSha256* other);
    void (*deleteSha256)(ModuleSha256* hash);
    void (*assignSha256)(ModuleSha256* hash, const ModuleSha256* other);
    void (*updateSha256)(ModuleSha256* hash, const char* data, qint64 size);
    QByteArray (*hexDigest)(ModuleSha256* hash);

    KeyPair (*generateKeyPair)();
    QByteArray (*publicKeyOf)(const QByteArray& secretKey);
    QByteArray (*signMessage)(const QByteArray& secretKey, const QByteArray& message);
    bool (*verifySignature)(const QByteArray& publicKey, const QByteArray& message,
                            const QByteArray& signature);
};

// The module's one exported symbol: returns its table.
inline constexpr const char* EntryPoint = "ruz_network_calls";

} // namespace ruz::network_module
