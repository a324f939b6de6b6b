// The launcher program's platform::HttpClient: it keeps its settings itself and makes the network
// module's client only when a request needs it, so that an engine can be set up before the
// window's first frame without loading libcurl. Only the extra CA bundle is read at once, by the
// module, as the linked client does.
#include "platform/http_client.h"

#include "network_module/network_calls.h"
#include "network_module/network_module.h"

namespace ruz::platform {

struct HttpClient::Impl {
    HttpProxy proxy;
    HttpLimits limits;
    std::function<void()> hook;
    std::chrono::milliseconds hookInterval{50};
    network_module::ModuleHttpClient* client = nullptr;
    const network_module::NetworkCalls* calls = nullptr;

    // The module's client, made by the first call that needs it (`calls` is set from then on).
    network_module::ModuleHttpClient* made() {
        if (client)
            return client;
        calls = &network_module::networkCalls();
        client = calls->newHttpClient();
        calls->setProxy(client, proxy);
        calls->setLimits(client, limits);
        if (hook)
            calls->setProgressHook(client, hook, hookInterval);
        return client;
    }

    ~Impl() {
        if (client)
            calls->deleteHttpClient(client);
    }
};

HttpClient::HttpClient() : d(std::make_unique<Impl>()) {}

HttpClient::~HttpClient() = default;

void HttpClient::setProxy(const HttpProxy& proxy) {
    d->proxy = proxy;
    if (d->client)
        d->calls->setProxy(d->client, proxy);
}
const HttpProxy& HttpClient::proxy() const {
    return d->proxy;
}

void HttpClient::setConnectTimeout(std::chrono::milliseconds timeout) {
    HttpLimits limits = d->limits;
    limits.connect = timeout;
    setLimits(limits);
}
void HttpClient::setStallTimeout(std::chrono::milliseconds timeout) {
    HttpLimits limits = d->limits;
    limits.stall = timeout;
    setLimits(limits);
}
void HttpClient::setLimits(const HttpLimits& limits) {
    d->limits = limits;
    if (d->client)
        d->calls->setLimits(d->client, limits);
}
const HttpLimits& HttpClient::limits() const {
    return d->limits;
}

// A client not yet made has no connection to forget.
void HttpClient::forgetConnection() {
    if (d->client)
        d->calls->forgetConnection(d->client);
}

void HttpClient::setProgressHook(std::function<void()> hook, std::chrono::milliseconds interval) {
    d->hook = std::move(hook);
    d->hookInterval = interval;
    if (d->client)
        d->calls->setProgressHook(d->client, d->hook, interval);
}

void HttpClient::setCaBundle(const QString& pemFile) {
    network_module::ModuleHttpClient* client = d->made();
    d->calls->setCaBundle(client, pemFile);
}

HttpResponse HttpClient::head(const QString& url, const HttpRequestOptions& options) {
    network_module::ModuleHttpClient* client = d->made();
    return d->calls->head(client, url, options);
}

HttpResponse HttpClient::get(const QString& url, QIODevice& target,
                             const HttpRequestOptions& options) {
    network_module::ModuleHttpClient* client = d->made();
    return d->calls->get(client, url, target, options);
}

} // namespace ruz::platform
