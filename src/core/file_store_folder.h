// Where the shard's file store lies in the download folder (and below the download base URL).
#pragma once

#include "core/folders.h"

#include <QString>

namespace ruz {

inline const QString& FileStoreFolder = LauncherFolder::FileStoreFolderName;

} // namespace ruz
