/*
 * Sets the HTTP client's proxy and extra CA for a run, and builds further clients that copy that
 * setup.
 */
#include "patch/update_client.h"

#include "build_settings.h"
#include "core/settings_file.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace ruz::patch {

QString setUpUpdateClient(platform::HttpClient& http, const LauncherFolder& launcher,
                          UpdateReport& report) {
    // The proxy is set first, so it stays in place even when reading the CA fails.
    http.setProxy(proxySettingsOfLauncher(launcher));
    // For shards that serve https with a certificate of their own.
    const QString beside = launcher.extraCa();
    const QString ca =
        platform::fileExists(beside) ? beside : QString::fromUtf8(settings::ExtraCaFile);
    if (ca.isEmpty())
        return {};
    try {
        http.setCaBundle(ca);
        return ca;
    } catch (const Error& e) {
        report.logBook(e.message());
        return {};
    }
}

std::unique_ptr<platform::HttpClient> clientLike(const platform::HttpClient& model,
                                                 const QString& caFile) {
    auto client = std::make_unique<platform::HttpClient>();
    client->setProxy(model.proxy());
    client->setLimits(model.limits());
    // This setCaBundle call is not caught, so a read failure here reaches the caller.
    if (!caFile.isEmpty())
        client->setCaBundle(caFile);
    return client;
}

} // namespace ruz::patch
