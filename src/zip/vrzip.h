// TVRZip: reads a ZIP archive's directory and extracts its entries into a folder. The launcher
// unpacks each downloaded patch archive with it in one fixed order: FileName, Active = true,
// ExtractAllEntries(folder), Active = false, CloseArchive.
//
// Errors are thrown as ruz::Error: a missing archive ("File "<name>" not found!"), an archive that
// cannot be opened, an entry that cannot be extracted ("Cannot process this file: <name> " for an
// unsupported method or encryption), a target that cannot be created, damaged or truncated entry
// data (also a CRC-32 mismatch). A file that is no ZIP archive raises nothing: IsZipFile() stays
// false and there is nothing to extract, unless RequireEntries is set.
//
// Bounds that every extraction keeps: ExtractAllEntries refuses, before it writes anything, an
// archive whose entries' data overlap each other or the central directory, and one whose entries
// add up to more than its output budget (OutputFloor, then OutputRatio times the archive's size,
// never more than OutputLimit). Each entry yields no more than its recorded size. Modes from the
// archive never give group or others write permission, never set-id or sticky bits, and always
// leave the owner able to read the file.
//
// Only reading is implemented. The writer's settings (SaveMethod, StoreRelativePath, StoreFolders,
// CompressionType, UseTempFiles) and events (OnCompressFile, OnAddItem, OnRebuildZip,
// OnRemoveItems) are kept for completeness and never acted on or fired.
//
// Runs on the caller's thread; events are called synchronously from inside the operation that
// fires them. Not copyable; one instance serves one archive at a time.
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

class TVRZip;
struct ExtractBuffers;

// One entry of the directory.
class TVRZipEntriesEntry {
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
class TVRZipEntries {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TVRZipEntriesEntry& Items(int index) { return *items_.at(static_cast<std::size_t>(index)); }
    const TVRZipEntriesEntry& Items(int index) const {
        return *items_.at(static_cast<std::size_t>(index));
    }
    TVRZipEntriesEntry& Add();
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TVRZipEntriesEntry>> items_;
};

using TOnDecompressFile = std::function<void(TVRZip& Sender, int Current, int Total)>;
using TOnCompressFile = std::function<void(TVRZip& Sender, int Current, int Total)>;
using TOnZipChange = std::function<void(TVRZip& Sender, int ChangeType)>;
using TOnZipOpen = std::function<void(TVRZip& Sender, int Current, int Total)>;
using TOnAddItem = std::function<void(TVRZip& Sender, const QString& ItemName)>;
using TOnRebuildZip = std::function<void(TVRZip& Sender, int Current, int Total)>;
using TOnRemoveItems = std::function<void(TVRZip& Sender, int Current, int Total)>;
// The handler may change both: a changed FileName is where the entry is written, a changed Action
// stays in force for the remaining entries of the ExtractAllEntries call.
using TOnOverwriteFile =
    std::function<void(TVRZip& Sender, QString& FileName, TOverwriteAction& Action)>;

class TVRZip {
public:
    TVRZip();
    virtual ~TVRZip();
    TVRZip(const TVRZip&) = delete;
    TVRZip& operator=(const TVRZip&) = delete;

    // Calls OnZipChange: 1 after an open attempt that read the file, 0 on every close.
    virtual void ZipChanged(int changeType);

    // Assigning only stores the path; an open archive stays open.
    QString FileName() const { return fileName_; }
    void setFileName(const QString& path) { fileName_ = path; }
    bool IsZipFile() const { return isZipFile_; }
    // Reading gives IsZipFile. Assigning true closes and opens FileName; false closes. Both do
    // nothing while FileName is empty.
    bool Active() const { return isZipFile_; }
    void setActive(bool active);

    TZipSaveMethod SaveMethod() const { return saveMethod_; }
    void setSaveMethod(TZipSaveMethod m) { saveMethod_ = m; }
    bool StoreRelativePath() const { return storeRelativePath_; }
    void setStoreRelativePath(bool v) { storeRelativePath_ = v; }
    bool StoreFolders() const { return storeFolders_; }
    void setStoreFolders(bool v) { storeFolders_ = v; }
    TZipCompressionType CompressionType() const { return compressionType_; }
    void setCompressionType(TZipCompressionType t) {
        compressionType_ = t == ctUnknown ? ctNormal : t;
    }
    bool UseTempFiles() const { return useTempFiles_; }
    void setUseTempFiles(bool v) { useTempFiles_ = v; }
    TOverwriteAction OverwriteAction() const { return overwriteAction_; }
    void setOverwriteAction(TOverwriteAction a) { overwriteAction_ = a; }
    QString ComponentVersion() const { return QStringLiteral("2.0"); }
    void setComponentVersion(const QString&) {}
    // Set by opening: true when the archive file carries no write permission for its owner (the
    // read-only attribute); assigning only stores the value.
    bool ReadOnly() const { return readOnly_; }
    void setReadOnly(bool v) { readOnly_ = v; }
    bool appliesAttributes() const { return applyAttributes_; }
    void setApplyAttributes(bool v) { applyAttributes_ = v; }

    // A file that is no ZIP archive, or an archive without entries, fails ExtractAllEntries instead
    // of leaving nothing to do. Off by default.
    bool RequireEntries() const { return requireEntries_; }
    void setRequireEntries(bool v) { requireEntries_ = v; }
    // Relative paths (backslashes) that no entry may write: an entry whose path or any folder on
    // its way is one of them fails ExtractAllEntries before anything is written. Compared as
    // Windows compares names: case-insensitively, trailing dots and blanks ignored.
    QStringList ProtectedNames() const { return protectedNames_; }
    void setProtectedNames(const QStringList& names);
    // The output budget of one ExtractAllEntries call, checked against the entries' recorded
    // sizes before anything is written.
    static constexpr std::uint64_t OutputFloor = 8u << 20; // always allowed
    static constexpr std::uint64_t OutputRatio = 100;      // times the archive's size beyond that
    std::uint64_t OutputLimit() const { return outputLimit_; } // never more than this
    void setOutputLimit(std::uint64_t bytes) { outputLimit_ = bytes; }
    // When ExtractAllEntries fails, the files it wrote and the folders it created are removed.
    // Off by default (the entries before the failing one stay).
    bool RemoveOutputOnFailure() const { return removeOutputOnFailure_; }
    void setRemoveOutputOnFailure(bool v) { removeOutputOnFailure_ = v; }
    // Folders that extraction created (none of them existed before), outermost first, gathered
    // over every extraction until ForgetCreatedFolders.
    QStringList CreatedFolders() const { return createdFolders_; }
    void ForgetCreatedFolders() { createdFolders_.clear(); }

    // Called from inside ExtractAllEntries, between entries and inside a long entry, whenever
    // about interval of work has passed since the last call, so that the window can process its
    // messages. An exception it throws ends the extraction like an error. None by default.
    void setMessagePump(std::function<void()> pump,
                        std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
        pump_ = std::move(pump);
        pumpInterval_ = interval;
    }

    // The archive comment, read from the file on every call; empty while closed.
    QStringList Comment();
    // Folder path and file name of every entry (normalised, backslashes), rebuilt only after an
    // open or a close.
    QStringList FileNames();

    TVRZipEntries& EntryList() { return entries_; }
    const TVRZipEntries& EntryList() const { return entries_; }
    const TCentralDirectoryEnd& DirectoryEnd() const { return directoryEnd_; }
    // Uncompressed size of the entry extracted last.
    std::uint32_t CurrentEntrySize() const { return currentEntrySize_; }

    // Opens the file and reads its directory (or scans its local headers when it has no end
    // record). Throws for a missing or unopenable file.
    void OpenArchive(const QString& path);
    // Always harmless; fires ZipChanged(0).
    void CloseArchive();

    // Writes every entry below folder (on this system a folder path ending with '/'; a missing
    // separator is added). Stops at the first entry that fails; entries before it stay written.
    void ExtractAllEntries(const QString& folder);
    void ExtractEntryToFile(TVRZipEntriesEntry& entry, const QString& target);
    // Streams the entry's data into output through fixed buffers. On failure the output is left
    // empty.
    void ExtractEntryToStream(TVRZipEntriesEntry& entry, QFile& output);

    TOnDecompressFile OnDecompressFile;
    TOnCompressFile OnCompressFile;
    TOnZipChange OnZipChange;
    TOnZipOpen OnZipOpen;
    TOnAddItem OnAddItem;
    TOnRebuildZip OnRebuildZip;
    TOnRemoveItems OnRemoveItems;
    TOnOverwriteFile OnOverwriteFile;

private:
    bool LoadDirectory();
    bool FindDirectoryEnd();
    bool ReadCentralDirectory();
    void ReadLocalHeaders();
    TLocalFile ReadLocalHeader(std::uint32_t offset);
    bool ScanLocalHeaders();
    void DecompressProgress(std::uint64_t produced);

    QByteArray readAt(qint64 position, qint64 length);
    QByteArray readNext(qint64 length);
    void writeOutput(QFile& output, const char* data, qint64 length);
    void copyStored(const TVRZipEntriesEntry& entry, QFile& output, qint64 dataStart);
    void inflateEntry(const TVRZipEntriesEntry& entry, QFile& output, qint64 dataStart);
    ExtractBuffers& buffers();
    void checkArchive();
    void checkLayout();
    void makeFolder(const QString& path);
    void removeRunOutput();
    void pumpMessages();

    QString fileName_;
    bool isZipFile_ = false;
    TZipSaveMethod saveMethod_ = FastSave;
    bool storeRelativePath_ = true;
    bool storeFolders_ = true;
    TZipCompressionType compressionType_ = ctMaximum;
    bool useTempFiles_ = false;
    TOverwriteAction overwriteAction_ = oaSkip;
    bool readOnly_ = false;
    bool applyAttributes_ = true;

    std::unique_ptr<QFile> archiveStream_;
    TVRZipEntries entries_;
    TCentralDirectoryEnd directoryEnd_;
    qint64 directoryEndPos_ = 0;
    qint64 commentPos_ = 0;
    QStringList comment_;
    QStringList fileNames_;
    bool namesStale_ = true;
    std::uint32_t currentEntrySize_ = 0;
    std::unique_ptr<ExtractBuffers> buffers_; // while an archive is open
    bool directoryFound_ = false;             // false: the entries come from the header scan

    bool requireEntries_ = false;
    QStringList protectedNames_; // folded for comparing
    std::uint64_t outputLimit_ = std::uint64_t{4} << 30;
    bool removeOutputOnFailure_ = false;
    QStringList createdFolders_;
    // What the running ExtractAllEntries call has written, for RemoveOutputOnFailure.
    QStringList runFiles_;
    QStringList runFolders_;
    std::function<void()> pump_;
    std::chrono::steady_clock::duration pumpInterval_{};
    std::chrono::steady_clock::time_point lastPump_{};
};

} // namespace ruz::zip
