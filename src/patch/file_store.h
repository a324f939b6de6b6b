// The shard's file store: every game file that any listed version holds, kept once in the
// download folder, so that a game folder with a damaged or missing file can be mended file by
// file instead of being installed again from CD.
//
// Layout, below the download folder (and so below the download base URL):
//
//   RUZivoduvSpeicher/<CRC-32>-<size>.gz
//
// <CRC-32> is the file's CRC-32 as an unsigned decimal number and <size> its size in bytes as a
// decimal number, both without leading zeros: the two numbers that a version CRC file gives for
// the file. The content is the file compressed with gzip (one member, no name in its header), so
// that any HTTP server serves it as it is. Since the name says nothing but the content, one stored
// file serves every version that lists that content, and the store needs no index: the version
// CRC files are its index.
#pragma once

#include "core/file_store_folder.h"
#include "patch/verification.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace ruz::patch {

using ruz::FileStoreFolder;

// "<crc>-<size>.gz"; nothing when the entry's CRC-32 or size cannot be a real file's (a negative
// size, a CRC outside 0..4294967295), which no stored file can serve.
std::optional<QString> storedFileName(const FileEntry& listed);
QString storedFileName(quint32 crc, quint64 size);

// The stored file's name relative to the download folder or base URL: "RUZivoduvSpeicher/<name>".
QString storedFilePath(const QString& storedName);

// The largest stored file that a file of this size can need: gzip's header and trailer and
// deflate's stored blocks around incompressible data, with room to spare. A download of a store
// file stops above it, whatever the server says or sends.
quint64 maxStoredFileSize(quint64 listedSize);

} // namespace ruz::patch
