// The shard's file store: every game file that any listed version holds, kept once in the
// download folder, so that a game folder with a damaged or missing file can be mended file by
// file instead of being installed again from CD. Where the stored files lie:
// core/download_folder.h. The content is the file compressed with gzip (one member, no name in its
// header), so that any HTTP server serves it as it is. Since the name says nothing but the content,
// one stored file serves every version that lists that content, and the store needs no index: the
// version CRC files are its index.
#pragma once

#include "core/download_folder.h"
#include "patch/verification.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace ruz::patch {

// "<crc>-<size>.gz"; nothing when the entry's CRC-32 or size cannot be a real file's (a negative
// size, a CRC outside 0..4294967295), which no stored file can serve.
std::optional<QString> storedFileName(const FileEntry& listed);

// The largest stored file that a file of this size can need: gzip's header and trailer and
// deflate's stored blocks around incompressible data, with room to spare. A download of a store
// file stops above it, whatever the server says or sends.
quint64 maxStoredFileSize(quint64 listedSize);

} // namespace ruz::patch
