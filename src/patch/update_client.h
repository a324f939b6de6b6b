// The HTTP client of an update: the proxy from the settings file and the CA the shard's https
// certificate needs, set once per run; the clients of further servers (the mirrors) are set up
// as the update's own.
#pragma once

#include "core/folders.h"
#include "core/update_report.h"
#include "platform/http_client.h"

#include <QString>

#include <memory>

namespace ruz::patch {

// Sets the client up for a run: the settings file's proxy lines, and a CA beside the launcher or
// else the built-in one. A CA that cannot be read is logged; the https requests then fail their
// certificate check as without it. Returns the CA file the client trusts (empty: none). Throws
// only the log book's failure.
QString setUpUpdateClient(platform::HttpClient& http, const LauncherFolder& launcher,
                          UpdateReport& report);

// A client for one more server, set up as `model`: the same proxy, CA and limits. `caFile` as
// setUpUpdateClient returned it (read once already by the model).
std::unique_ptr<platform::HttpClient> clientLike(const platform::HttpClient& model,
                                                 const QString& caFile);

} // namespace ruz::patch
