#include "patch/file_store.h"

#include <limits>

namespace ruz::patch {

std::optional<QString> storedFileName(const FileEntry& listed) {
    if (listed.size < 0 || listed.crc < 0 ||
        listed.crc > qint64(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    return DownloadFolder::storedFileName(quint32(listed.crc), quint64(listed.size));
}

quint64 maxStoredFileSize(quint64 listedSize) {
    // Deflate adds 5 bytes per stored block of up to 65535 bytes; gzip 18 bytes and a header
    // that may carry a name or comment. 1/1024 and 64 KiB cover both many times over.
    return listedSize + listedSize / 1024 + 65536;
}

} // namespace ruz::patch
