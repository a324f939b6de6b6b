// ZipReader: reads a ZIP archive's directory and extracts its entries into a folder. A reader is
// open from its construction to its destruction; the launcher makes one for each downloaded patch
// archive, extracts all entries and lets it go.
//
// Errors are thrown as ruz::Error: a missing archive ("File "<name>" not found!"), an archive that
// cannot be opened, an entry that cannot be extracted ("Cannot process this file: <name> " for an
// unsupported method or encryption), a target that cannot be created, damaged or truncated entry
// data (also a CRC-32 mismatch). A file that is no ZIP archive raises nothing: IsZipFile() is
// false and there is nothing to extract, unless the settings require entries.
//
// Bounds that every extraction keeps: ExtractAllEntries refuses, before it writes anything, an
// archive whose entries' data overlap each other or the central directory, and one whose entries
// add up to more than its output budget (OutputFloor, then OutputRatio times the archive's size,
// never more than the settings' outputLimit). Each entry yields no more than its recorded size.
// Modes from the archive never give group or others write permission, never set-id or sticky bits,
// and always leave the owner able to read the file.
//
// Runs on the caller's thread; handlers are called synchronously from inside the operation that
// calls them. Not copyable.
#pragma once

#include "zip/entry_name.h"
#include "zip/zip_records.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ruz::zip {

class ZipReader;
struct ExtractBuffers;

// One entry of the directory.
class ZipEntry {
public:
    TCentralDirectoryFile CentralRecord;
    // The local header read when the archive was opened through its directory; all zero when none
    // was found at the recorded offset, and in entries made by the header scan.
    TLocalFile LocalRecord;
    bool Encrypted = false; // flag bit 0
    // External attribute 0x10, or for archives made on Unix a folder mode in the high half.
    bool Folder = false;
    QDateTime ModTime;
    TZipCompressionType Compression = ctUnknown;
    // Made by the header scan of a damaged archive from a local header whose sizes follow the data
    // (flag bit 3): where the data ends is unknown, so the entry cannot be extracted.
    bool SizesUnknown = false;
};

// The entries in directory order, indexed from 0. Owns them; addresses stay stable.
class ZipEntries {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    ZipEntry& Items(int index) { return *items_.at(static_cast<std::size_t>(index)); }
    const ZipEntry& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
    ZipEntry& Add();
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<ZipEntry>> items_;
};

// Called while the directory is read, once per record: the record's index and the count the end
// record gives.
using OpenProgressHandler = std::function<void(int Current, int Total)>;
// Called while an entry is extracted with the bytes produced so far and the entry's size.
using ExtractProgressHandler = std::function<void(ZipReader& Sender, int Current, int Total)>;
// The handler may change both: a changed FileName is where the entry is written, a changed Action
// stays in force for the remaining entries of the ExtractAllEntries call.
using OverwriteHandler =
    std::function<void(ZipReader& Sender, QString& FileName, TOverwriteAction& Action)>;

// How ExtractAllEntries writes: the reader's settings, given when it is made.
struct ExtractSettings {
    // Whether an existing file is overwritten; a changed action of onOverwriteFile lasts for the
    // rest of one ExtractAllEntries call only.
    TOverwriteAction overwriteAction = oaSkip;
    // Whether the entries' attributes are applied to the files written.
    bool applyAttributes = true;
    // A file that is no ZIP archive, or an archive without entries, fails ExtractAllEntries
    // instead of leaving nothing to do.
    bool requireEntries = false;
    // Relative paths (backslashes) that no entry may write: an entry whose path or any folder on
    // its way is one of them fails ExtractAllEntries before anything is written. Compared as
    // Windows compares names: case-insensitively, trailing dots and blanks ignored.
    QStringList protectedNames{};
    // The output budget of one ExtractAllEntries call is checked against the entries' recorded
    // sizes before anything is written: ZipReader::OutputFloor, then ZipReader::OutputRatio times
    // the archive's size beyond that, never more than this.
    std::uint64_t outputLimit = std::uint64_t{4} << 30;
    // When ExtractAllEntries fails, the files it wrote and the folders it created are removed.
    // Otherwise the entries before the failing one stay.
    bool removeOutputOnFailure = false;
    // Called from inside ExtractAllEntries, between entries and inside a long entry, whenever
    // about pumpInterval of work has passed since the last call, so that the window can process
    // its messages. An exception it throws ends the extraction like an error.
    std::function<void()> messagePump{};
    std::chrono::milliseconds pumpInterval{20};
    OverwriteHandler onOverwriteFile{};
    ExtractProgressHandler onDecompressFile{};
};

class ZipReader {
public:
    // Opens the file and reads its directory (or scans its local headers when it has no end
    // record). Throws for a missing or unopenable file. The archive file stays open until the
    // reader is destroyed.
    explicit ZipReader(const QString& path, ExtractSettings settings = {},
                       const OpenProgressHandler& onOpen = {});
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    QString FileName() const { return fileName_; }
    // False for a file that is no ZIP archive: it has no entries and nothing to extract.
    bool IsZipFile() const { return isZipFile_; }
    // True when the archive file carries no write permission for its owner (the read-only
    // attribute); it is then opened for reading only.
    bool ReadOnly() const { return readOnly_; }

    const ExtractSettings& settings() const { return settings_; }
    ExtractSettings& settings() { return settings_; }

    // The floor and ratio of the output budget (see ExtractSettings::outputLimit).
    static constexpr std::uint64_t OutputFloor = 8u << 20; // always allowed
    static constexpr std::uint64_t OutputRatio = 100;      // times the archive's size beyond that

    // Folders that extraction created (none of them existed before), outermost first, gathered
    // over every extraction until ForgetCreatedFolders.
    QStringList CreatedFolders() const { return createdFolders_; }
    void ForgetCreatedFolders() { createdFolders_.clear(); }

    // The archive comment, read from the file on every call; empty for a file that is no archive.
    QStringList Comment();
    // Folder path and file name of every entry (normalised, backslashes).
    QStringList FileNames();

    ZipEntries& EntryList() { return entries_; }
    const ZipEntries& EntryList() const { return entries_; }
    const TCentralDirectoryEnd& DirectoryEnd() const { return directoryEnd_; }
    // Uncompressed size of the entry extracted last.
    std::uint32_t CurrentEntrySize() const { return currentEntrySize_; }

    // Writes every entry below folder (on this system a folder path ending with '/'; a missing
    // separator is added). Stops at the first entry that fails; entries before it stay written.
    void ExtractAllEntries(const QString& folder);
    void ExtractEntryToFile(ZipEntry& entry, const QString& target);
    // Streams the entry's data into output through fixed buffers. On failure the output is left
    // empty.
    void ExtractEntryToStream(ZipEntry& entry, QFile& output);

private:
    bool LoadDirectory(const OpenProgressHandler& onOpen);
    bool FindDirectoryEnd();
    bool ReadCentralDirectory(const OpenProgressHandler& onOpen);
    void ReadLocalHeaders(const OpenProgressHandler& onOpen);
    TLocalFile ReadLocalHeader(std::uint32_t offset);
    bool ScanLocalHeaders();
    void DecompressProgress(std::uint64_t produced);

    QByteArray readAt(qint64 position, qint64 length);
    QByteArray readNext(qint64 length);
    void writeOutput(QFile& output, const char* data, qint64 length);
    void copyStored(const ZipEntry& entry, QFile& output, qint64 dataStart);
    void inflateEntry(const ZipEntry& entry, QFile& output, qint64 dataStart);
    ExtractBuffers& buffers();
    void checkArchive();
    void checkLayout();
    void makeFolder(const QString& path);
    void removeRunOutput();
    void pumpMessages();

    QString fileName_;
    bool isZipFile_ = false;
    ExtractSettings settings_;
    bool readOnly_ = false;

    std::unique_ptr<QFile> archiveStream_;
    ZipEntries entries_;
    TCentralDirectoryEnd directoryEnd_;
    qint64 directoryEndPos_ = 0;
    qint64 commentPos_ = 0;
    QStringList comment_;
    QStringList fileNames_;
    std::uint32_t currentEntrySize_ = 0;
    std::unique_ptr<ExtractBuffers> buffers_; // made by the first extraction
    bool directoryFound_ = false;             // false: the entries come from the header scan

    QStringList createdFolders_;
    // What the running ExtractAllEntries call has written, for RemoveOutputOnFailure.
    QStringList runFiles_;
    QStringList runFolders_;
    std::chrono::steady_clock::time_point lastPump_{};
};

} // namespace ruz::zip
