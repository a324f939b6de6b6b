// The report of `ruz-tool verify --explain` against the shard's current lists, for the support
// bundle: the CRC list and every version CRC file it names are fetched from the download folder
// into a temporary folder, and the game folder is compared with them. Window-free; runs on the
// caller's thread (the client's progress hook keeps a window answering).
//
// Errors: none are thrown; a list that cannot be fetched or read is a line of the report.
#pragma once

#include "platform/http_client.h"

#include <QString>
#include <QStringList>

namespace ruz::patch {

QStringList shardComparisonReport(platform::HttpClient& http, const QString& downloadBase,
                                  const QString& gameFolder);

} // namespace ruz::patch
