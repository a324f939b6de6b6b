// Where the shard's file store lies in the download folder (and below the download base URL).
#pragma once

#include <QString>

namespace ruz {

inline const QString FileStoreFolder = QStringLiteral("RUZivoduvSpeicher");

} // namespace ruz
