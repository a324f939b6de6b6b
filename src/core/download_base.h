// Where the shard's files lie when the command line names no other place.
#pragma once

#include <QString>

namespace ruz {

// The built-in download base URL: http://<build-time host>/downloads/dididorid_neu/
QString defaultDownloadBase();

} // namespace ruz
