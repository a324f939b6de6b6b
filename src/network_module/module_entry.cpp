// The network module's side of the table: each call runs the module's own copy of the HTTP client
// or the signature code (linked from the same sources as every other program's).
#include "network_module/network_calls.h"

namespace ruz::network_module {

namespace {

// The handles are pointers to the module's own objects under another type; only the module casts
// them back and uses them.
platform::HttpClient* client(ModuleHttpClient* handle) {
    return reinterpret_cast<platform::HttpClient*>(handle);
}

Sha256* hash(ModuleSha256* handle) {
    return reinterpret_cast<Sha256*>(handle);
}

const Sha256* hash(const ModuleSha256* handle) {
    return reinterpret_cast<const Sha256*>(handle);
}

ModuleSha256* handle(Sha256* hash) {
    return reinterpret_cast<ModuleSha256*>(hash);
}

// Aggregate initialization by position, so the entries must stay in the order of NetworkCalls'
// fields. The lambdas capture nothing, so each converts to the plain function pointer the field
// holds.
const NetworkCalls Calls{
    [] { return reinterpret_cast<ModuleHttpClient*>(new platform::HttpClient); },
    [](ModuleHttpClient* c) { delete client(c); },
    [](ModuleHttpClient* c, const platform::HttpProxy& proxy) { client(c)->setProxy(proxy); },
    [](ModuleHttpClient* c, const platform::HttpLimits& limits) { client(c)->setLimits(limits); },
    [](ModuleHttpClient* c) { client(c)->forgetConnection(); },
    [](ModuleHttpClient* c, std::function<void()> hook, std::chrono::milliseconds interval) {
        // The hook is moved into the client, which keeps it after the call returns.
        client(c)->setProgressHook(std::move(hook), interval);
    },
    [](ModuleHttpClient* c, const QString& pemFile) { client(c)->setCaBundle(pemFile); },
    [](ModuleHttpClient* c, const QString& url, const platform::HttpRequestOptions& options) {
        return client(c)->head(url, options);
    },
    [](ModuleHttpClient* c, const QString& url, QIODevice& target,
       const platform::HttpRequestOptions& options) {
        return client(c)->get(url, target, options);
    },

    [] { return handle(new Sha256); },
    [](const ModuleSha256* other) { return handle(new Sha256(*hash(other))); },
    [](ModuleSha256* h) { delete hash(h); },
    [](ModuleSha256* h, const ModuleSha256* other) { *hash(h) = *hash(other); },
    [](ModuleSha256* h, const char* data, qint64 size) { hash(h)->update(data, size); },
    [](ModuleSha256* h) { return hash(h)->hexDigest(); },

    &generateKeyPair,
    &publicKeyOf,
    &signMessage,
    &verifySignature,
};

} // namespace

} // namespace ruz::network_module

// extern "C" keeps the name unmangled so that it matches EntryPoint, and default visibility keeps
// it exported from the shared library. The table is a static, so the returned address stays valid
// while the module is loaded.
extern "C" __attribute__((visibility("default"))) const ruz::network_module::NetworkCalls*
ruz_network_calls() {
    return &ruz::network_module::Calls;
}
