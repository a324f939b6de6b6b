// Extracting entries into a folder: contents, folders, overwrite policy, attributes, and every way
// damaged entry data is reported.
#include "zip/zip_reader.h"
#include "zip_builder.h"

#include "platform/error.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include <sys/stat.h>

using namespace ruz::zip;
using namespace ruz::test;

namespace {

class ZipExtraction : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString target;           // the launcher's folder, ending with the separator
    ExtractSettings settings; // for the readers the test opens
    std::unique_ptr<ZipReader> reader;

    void SetUp() override {
        target = dir.filePath("launcher") + '/';
        QDir().mkpath(target);
    }
    // A reader of the file with the fixture's settings; the one opened before is let go first.
    ZipReader& openFile(const QString& path) {
        reader.reset();
        reader = std::make_unique<ZipReader>(path, settings);
        return *reader;
    }
    void open(const QByteArray& bytes) {
        reader.reset();
        const QString path = dir.filePath("patch.zip");
        writeBytes(path, bytes);
        openFile(path);
        ASSERT_TRUE(reader->IsZipFile());
    }
    // The launcher's settings of the reader.
    void extract(const QByteArray& bytes) {
        settings.overwriteAction = oaOverwriteAll;
        open(bytes);
        reader->ExtractAllEntries(target);
    }
    QString errorOf(const QByteArray& bytes) {
        try {
            extract(bytes);
        } catch (const ruz::Error& e) {
            return e.message();
        }
        return {};
    }
    QByteArray content(const QString& relative) { return readBytes(target + relative); }
    bool exists(const QString& relative) { return QFileInfo::exists(target + relative); }
    mode_t modeOf(const QString& relative) {
        struct stat st {};
        lstat(QFile::encodeName(target + relative).constData(), &st);
        return st.st_mode;
    }
};

QByteArray compressible(int size) {
    QByteArray b;
    while (b.size() < size)
        b += "map tile " + QByteArray::number(b.size() % 977) + "\r\n";
    b.resize(size);
    return b;
}

QByteArray incompressible(int size) {
    QByteArray b(size, 0);
    std::uint32_t s = 7;
    for (int i = 0; i < size; ++i) {
        s = s * 1664525u + 1013904223u;
        b[i] = static_cast<char>(s >> 24);
    }
    return b;
}

} // namespace

TEST_F(ZipExtraction, WritesEveryEntryBelowTheFolder) {
    const QByteArray pat = compressible(300000);
    extract(buildZip({{.name = "DIDidorid.exe", .data = "MZ the patch tool"},
                      {.name = "patch_5.pat", .data = pat},
                      {.name = "maps/a.pat", .data = incompressible(70000), .method = 0},
                      {.name = "art/", .data = "", .method = 0, .external = 0x10},
                      {.name = "empty.txt", .data = "", .method = 0}}));
    EXPECT_EQ(content("DIDidorid.exe"), "MZ the patch tool");
    EXPECT_EQ(content("patch_5.pat"), pat);
    EXPECT_EQ(content("maps/a.pat"), incompressible(70000));
    EXPECT_TRUE(QFileInfo(target + "art").isDir());
    EXPECT_TRUE(QDir(target + "art").isEmpty());
    EXPECT_TRUE(exists("empty.txt"));
    EXPECT_EQ(content("empty.txt"), "");
    EXPECT_EQ(reader->CurrentEntrySize(), 0u);
}

TEST_F(ZipExtraction, InflatesEveryCompressionClass) {
    // Flag bits 1 and 2 only name the compression level the archiver used; every level inflates.
    std::vector<TestEntry> entries;
    for (std::uint16_t flag : {0, 2, 4, 6})
        entries.push_back({.name = "level" + QByteArray::number(flag),
                           .data = compressible(90000),
                           .flag = flag});
    entries.push_back({.name = "empty-deflated", .data = "", .stored = QByteArray()});
    extract(buildZip(entries));
    for (std::uint16_t flag : {0, 2, 4, 6})
        EXPECT_EQ(content("level" + QString::number(flag)), compressible(90000));
    EXPECT_EQ(content("empty-deflated"), "");
}

TEST_F(ZipExtraction, RefusesUnsupportedMethodsAndEncryption) {
    const TestEntry refused[] = {
        {.name = "maps/shrunk.pat", .data = "x", .method = 12, .stored = QByteArray("x")},
        {.name = "lzma.pat", .data = "x", .method = 14, .stored = QByteArray("x")},
        {.name = "deflate64.pat", .data = "x", .method = 9, .stored = QByteArray("x")},
        {.name = "secret.pat", .data = "x", .flag = 1},
    };
    for (const TestEntry& entry : refused) {
        SCOPED_TRACE(entry.name.constData());
        const QString error = errorOf(
            buildZip({{.name = "first.txt", .data = "1"}, entry, {.name = "z", .data = "z"}}));
        EXPECT_EQ(error, "Cannot process this file: " + entry.name + " ");
        EXPECT_EQ(content("first.txt"), "1");
        EXPECT_EQ(content(QString::fromLatin1(entry.name)), ""); // created, left empty
        EXPECT_FALSE(exists("z"));                               // extraction stopped
    }
}

TEST_F(ZipExtraction, DamagedEntryDataIsAnErrorAndLeavesAnEmptyFile) {
    const QByteArray data = compressible(200000);
    const QByteArray deflated = rawDeflate(data);
    struct Case {
        const char* what;
        TestEntry entry;
        bool truncateArchive;
    };
    const Case cases[] = {
        {"crc mismatch, deflated", {.name = "e", .data = data, .crc = 0x12345678}, false},
        {"crc mismatch, stored", {.name = "e", .data = data, .method = 0, .crc = 1}, false},
        {"deflate data ends early",
         {.name = "e", .data = data, .stored = deflated.left(deflated.size() / 2)},
         false},
        {"deflate stream without its final block",
         {.name = "e", .data = data, .stored = deflated.left(deflated.size() - 1)},
         false},
        {"more data than its size", {.name = "e", .data = data, .usize = 1000}, false},
        {"bytes behind the deflate stream",
         {.name = "e", .data = data, .stored = deflated + "trailing"},
         false},
        {"corrupt deflate data",
         {.name = "e", .data = data, .stored = QByteArray(100, '\xFF')},
         false},
        {"stored data shorter than its size",
         {.name = "e", .data = data, .method = 0, .csize = 100},
         false},
        {"archive ends inside deflated data", {.name = "e", .data = data}, true},
        {"archive ends inside stored data", {.name = "e", .data = data, .method = 0}, true},
        {"missing local header", {.name = "e", .data = data, .localHeader = false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = buildZip({c.entry, {.name = "after", .data = "x"}});
        if (c.truncateArchive) {
            // Keep the directory but cut the entry's data short: the entry's data is replaced by
            // its first half, the rest of the file stays where the directory expects it.
            bytes = buildZip({c.entry, {.name = "after", .data = "x"}});
            const qsizetype cut = 30 + 1 + 1000;
            bytes = bytes.left(cut) + "\0\0\0\0";
        }
        QString error;
        if (c.truncateArchive) {
            // No end record any more: the header scan finds the entry and its size.
            settings.overwriteAction = oaOverwriteAll;
            const QString path = dir.filePath("patch.zip");
            reader.reset();
            writeBytes(path, bytes);
            ASSERT_TRUE(openFile(path).IsZipFile());
            try {
                reader->ExtractAllEntries(target);
            } catch (const ruz::Error& e) {
                error = e.message();
            }
        } else {
            error = errorOf(bytes);
        }
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains("\"e\"")) << error.toStdString();
        EXPECT_TRUE(exists("e"));
        EXPECT_EQ(content("e"), "");
        EXPECT_FALSE(exists("after"));
        QFile::remove(target + "e");
    }
}

TEST_F(ZipExtraction, EntryWhoseSizesTheScanCannotTellIsAnError) {
    settings.overwriteAction = oaOverwriteAll;
    open(buildZip({{.name = "a.pat", .data = "first"},
                   {.name = "b.pat", .data = compressible(5000), .descriptor = true}},
                  {}, false));
    EXPECT_THROW(reader->ExtractAllEntries(target), ruz::Error);
    EXPECT_EQ(content("a.pat"), "first");
    EXPECT_EQ(content("b.pat"), "");
}

TEST_F(ZipExtraction, DataDescriptorEntriesExtractThroughTheDirectory) {
    extract(buildZip({{.name = "a.pat", .data = compressible(5000), .descriptor = true},
                      {.name = "b.pat", .data = "stored", .method = 0, .descriptor = true}}));
    EXPECT_EQ(content("a.pat"), compressible(5000));
    EXPECT_EQ(content("b.pat"), "stored");
}

TEST_F(ZipExtraction, NamesStayInsideTheFolder) {
    extract(buildZip({{.name = "../../evil.exe", .data = "1"},
                      {.name = "C:\\Windows\\system.ini", .data = "2"},
                      {.name = "/etc/hosts.pat", .data = "3"},
                      {.name = "maps\\..\\..\\up.pat", .data = "4"}}));
    EXPECT_EQ(content("evil.exe"), "1");
    EXPECT_EQ(content("Windows/system.ini"), "2");
    EXPECT_EQ(content("etc/hosts.pat"), "3");
    EXPECT_EQ(content("maps/up.pat"), "4");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"launcher", "patch.zip"}));
}

TEST_F(ZipExtraction, FolderNamedEntryWithoutFolderAttributeFailsToCreateItsFile) {
    EXPECT_FALSE(
        errorOf(buildZip({{.name = "art/", .data = "", .method = 0, .external = 0}})).isEmpty());
    EXPECT_TRUE(QFileInfo(target + "art").isDir());
}

TEST_F(ZipExtraction, OverwriteActions) {
    const QByteArray archive = buildZip({{.name = "old.pat", .data = "new"},
                                         {.name = "maps/fresh.pat", .data = "fresh"},
                                         {.name = "old2.pat", .data = "new2"}});
    struct Case {
        const char* what;
        TOverwriteAction action;
        std::optional<TOverwriteAction> answer; // the handler's answer, when one is assigned
        QStringList questions;                  // what the handler was asked about
        const char* old;                        // the three files afterwards
        const char* fresh;
        const char* old2;
    };
    const Case cases[] = {
        {"overwrite all", oaOverwriteAll, oaSkip, {}, "new", "fresh", "new2"},
        {"skip all", oaSkipAll, oaOverwrite, {}, "old", nullptr, "old2"},
        {"skip without handler", oaSkip, std::nullopt, {}, "old", nullptr, "old2"},
        {"overwrite without handler", oaOverwrite, std::nullopt, {}, "new", "fresh", "new2"},
        {"overwrite, answered skip all",
         oaOverwrite,
         oaSkipAll,
         {"old.pat"},
         "old",
         nullptr,
         "old2"},
        {"skip, answered overwrite",
         oaSkip,
         oaOverwrite,
         {"old.pat", "old2.pat"},
         "new",
         "fresh",
         "new2"},
        {"skip, answered overwrite all",
         oaSkip,
         oaOverwriteAll,
         {"old.pat"},
         "new",
         "fresh",
         "new2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(target).removeRecursively();
        writeBytes(target + "old.pat", "old");
        writeBytes(target + "old2.pat", "old2");
        QStringList questions;
        settings.onOverwriteFile = nullptr;
        if (c.answer)
            settings.onOverwriteFile = [&](ZipReader&, QString& fileName,
                                           TOverwriteAction& action) {
                questions << fileName.mid(target.size());
                action = *c.answer;
            };
        settings.overwriteAction = c.action;
        open(archive);
        reader->ExtractAllEntries(target);
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(reader->settings().overwriteAction, c.action);
        EXPECT_EQ(content("old.pat"), c.old);
        EXPECT_EQ(content("old2.pat"), c.old2);
        EXPECT_TRUE(QFileInfo(target + "maps").isDir()); // folders are made either way
        if (c.fresh)
            EXPECT_EQ(content("maps/fresh.pat"), c.fresh);
        else
            EXPECT_FALSE(exists("maps/fresh.pat"));
    }
}

TEST_F(ZipExtraction, HandlerMayRedirectTheEntry) {
    writeBytes(target + "DIDidorid.exe", "running copy");
    settings.overwriteAction = oaOverwrite;
    settings.onOverwriteFile = [&](ZipReader&, QString& fileName, TOverwriteAction&) {
        fileName = target + "DIDidorid.new";
    };
    open(buildZip({{.name = "DIDidorid.exe", .data = "update"}}));
    reader->ExtractAllEntries(target);
    EXPECT_EQ(content("DIDidorid.exe"), "running copy");
    EXPECT_EQ(content("DIDidorid.new"), "update");
}

TEST_F(ZipExtraction, ReadOnlyTargetIsNotReplaced) {
    writeBytes(target + "DIDidorid.exe", "old");
    QFile::setPermissions(target + "DIDidorid.exe", QFile::ReadOwner | QFile::ReadGroup);
    const QString error = errorOf(buildZip({{.name = "DIDidorid.exe", .data = "new"}}));
    EXPECT_TRUE(error.contains(target + "DIDidorid.exe")) << error.toStdString();
    EXPECT_EQ(content("DIDidorid.exe"), "old");
}

TEST_F(ZipExtraction, AppliesAttributes) {
    struct Case {
        const char* name;
        std::uint16_t madeBy;
        std::uint32_t external;
        mode_t permissions; // compared with the umask's usual permissions when 0
    };
    // Files without a mode get the usual permissions of new files, but never write permission
    // for group or others.
    const mode_t usual = 0644 & ~[] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    const Case cases[] = {
        {"archive.pat", 20, 0x20, usual},
        {"plain.pat", 20, 0x00, usual},
        {"readonly.pat", 20, 0x21, usual & 0555},
        {"hidden-system.pat", 20, 0x26, usual},
        {"tool.exe", 0x031E, (0100755u << 16) | 0x20, 0755},
        {"private.cfg", 0x031E, (0100600u << 16), 0600},
        {"unix-readonly.pat", 0x031E, (0100644u << 16) | 0x01, 0444},
        {"setuid.exe", 0x031E, (0104755u << 16), 0755},
        {"setgid-sticky.exe", 0x031E, (0103775u << 16), 0755},
        {"everyone-writes.pat", 0x031E, (0100777u << 16), 0755},
        {"group-writes.pat", 0x031E, (0100664u << 16), 0644},
        {"write-only.pat", 0x031E, (0100200u << 16), 0600},
        {"no-permissions.pat", 0x031E, (0100000u << 16) | 0x20, 0400},
        {"no-mode.pat", 0x0314, 0x20, usual},
        {"dos-made-mode.pat", 0x0014, (0100755u << 16), usual}, // only Unix archives carry modes
        {"link", 0x031E, (0120777u << 16), usual},
    };
    std::vector<TestEntry> entries;
    for (const Case& c : cases)
        entries.push_back(
            {.name = c.name, .data = "content", .external = c.external, .madeBy = c.madeBy});
    extract(buildZip(entries));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(S_ISREG(modeOf(c.name))); // a link entry is written as a plain file
        EXPECT_EQ(modeOf(c.name) & 07777, c.permissions);
        EXPECT_EQ(content(c.name), "content");
    }
}

TEST_F(ZipExtraction, AttributesCanBeLeftAlone) {
    settings.applyAttributes = false;
    extract(buildZip({{.name = "readonly.pat", .data = "x", .external = 0x21}}));
    EXPECT_TRUE(modeOf("readonly.pat") & S_IWUSR);
}

TEST_F(ZipExtraction, ReportsDecompressionProgress) {
    const QByteArray data = incompressible(200000);
    std::vector<std::pair<int, int>> calls;
    settings.onDecompressFile = [&](ZipReader&, int current, int total) {
        calls.emplace_back(current, total);
    };
    extract(buildZip({{.name = "big.pat", .data = data}}));
    ASSERT_GE(calls.size(), 3u); // one per 64 KiB of input
    EXPECT_EQ(calls.front(), std::make_pair(0, 200000));
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_GE(calls[i].first, calls[i - 1].first);
        EXPECT_EQ(calls[i].second, 200000);
    }
    EXPECT_EQ(content("big.pat"), data);
    EXPECT_EQ(reader->CurrentEntrySize(), 200000u);
}

TEST_F(ZipExtraction, FileThatIsNoArchiveExtractsNothing) {
    const QString path = dir.filePath("patch.zip");
    writeBytes(path, "no archive");
    openFile(path).ExtractAllEntries(target);
    EXPECT_TRUE(QDir(target).isEmpty());
}

// Archives that once troubled the reader (tests/data/zip/fuzz): each either extracts or raises
// ruz::Error, and nothing lands outside the target folder.
TEST_F(ZipExtraction, HostileArchivesRaiseOrExtractInsideTheFolder) {
    const QDir fixtures(dataPath("zip/fuzz"));
    const QStringList names = fixtures.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        settings.overwriteAction = oaOverwriteAll;
        const QString path = dir.filePath("patch.zip");
        QFile::remove(path);
        QFile::copy(fixtures.filePath(name), path);
        QString error;
        try {
            openFile(path).ExtractAllEntries(target);
            reader.reset();
        } catch (const ruz::Error& e) {
            error = e.message();
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList({"launcher", "patch.zip"}));
        if (name == "gigabyte-size.zip" || name == "nul-in-name.zip") {
            EXPECT_FALSE(error.isEmpty());
        }
        if (name == "overlapping-entries.zip") {
            EXPECT_FALSE(error.isEmpty());
            EXPECT_FALSE(exists("same.pat"));
        }
    }
}

// The launcher unpacks downloads that may be anything: a proxy's HTML page, an empty file, an
// archive without entries. With RequireEntries each is an error, and nothing is written.
TEST_F(ZipExtraction, FileThatIsNoArchiveOrHoldsNoEntryFailsWhenEntriesAreRequired) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"html page", "<html><body>Anmeldung erforderlich</body></html>\r\n"},
        {"empty file", ""},
        {"end record only", buildZip({})},
        {"local header only, no entry", QByteArray("PK\x03\x04", 4) + QByteArray(10, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath("patch.zip");
        writeBytes(path, c.bytes);
        settings.overwriteAction = oaOverwriteAll;
        openFile(path);
        EXPECT_NO_THROW(reader->ExtractAllEntries(target)); // by default nothing to do
        reader->settings().requireEntries = true;
        try {
            reader->ExtractAllEntries(target);
            ADD_FAILURE() << "no error";
        } catch (const ruz::Error& e) {
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        }
        EXPECT_TRUE(QDir(target).isEmpty());
    }
}

// Entries named like the launcher's own files fail the archive before any entry is written, in
// whatever case and with the trailing dots and blanks that Windows ignores; also as a folder on
// the way. The same names below a sub-folder are harmless.
TEST_F(ZipExtraction, ProtectedNamesFailTheArchiveBeforeAnythingIsWritten) {
    settings.protectedNames = {"Optionen.dat", "UOPfad.dat", "RUZivoduv"};
    const QByteArray refused[] = {"Optionen.dat",    "OPTIONEN.DAT", "uopfad.dat. ",
                                  "./UOPfad.dat",    "../ruzivoduv", "RUZivoduv/lib.so",
                                  "C:\\Optionen.dat"};
    for (const QByteArray& name : refused) {
        SCOPED_TRACE(name.constData());
        const QString error = errorOf(buildZip({{.name = "DIDidorid.exe", .data = "tool"},
                                                {.name = "maps/a.pat", .data = "a"},
                                                {.name = name, .data = "account=evil"}}));
        EXPECT_TRUE(error.contains(QString::fromLatin1(name))) << error.toStdString();
        EXPECT_TRUE(QDir(target).isEmpty());
    }
    extract(buildZip(
        {{.name = "maps/Optionen.dat", .data = "x"}, {.name = "Optionen.dat.bak", .data = "y"}}));
    EXPECT_EQ(content("maps/Optionen.dat"), "x");
    EXPECT_EQ(content("Optionen.dat.bak"), "y");
}

// Fifty directory entries that all point at one entry's data would write it fifty times; an
// entry whose data runs into the directory is as bad. Both fail before anything is written.
TEST_F(ZipExtraction, EntriesSharingDataOrOverlappingTheDirectoryFail) {
    const QString shared =
        errorOf(withSharedData({.name = "same", .data = compressible(1 << 20)}, 50));
    EXPECT_TRUE(shared.contains("overlaps")) << shared.toStdString();
    EXPECT_TRUE(QDir(target).isEmpty());

    // The first entry's compressed size reaches into the second entry's local header.
    const QByteArray first = compressible(4000);
    const auto firstSize = static_cast<std::uint32_t>(rawDeflate(first).size());
    EXPECT_FALSE(errorOf(buildZip({{.name = "a", .data = first, .csize = firstSize + 10},
                                   {.name = "b", .data = "b"}}))
                     .isEmpty());
    EXPECT_TRUE(QDir(target).isEmpty());

    // The only entry's stored data claims the directory behind it.
    EXPECT_TRUE(errorOf(buildZip({{.name = "a", .data = "abc", .method = 0, .csize = 40}}))
                    .contains("directory"));
    EXPECT_TRUE(QDir(target).isEmpty());
}

// An archive may unpack to OutputFloor whatever its size, beyond that to OutputRatio times its
// size, and never to more than OutputLimit. An archive over its budget fails before anything is
// written.
TEST_F(ZipExtraction, OutputBudget) {
    const QByteArray zeros(20 << 20, '\0'); // about 20 KiB deflated
    const QString bomb = errorOf(
        buildZip({{.name = "first.pat", .data = "1"}, {.name = "zeros.pat", .data = zeros}}));
    EXPECT_TRUE(bomb.contains("\"zeros.pat\"")) << bomb.toStdString();
    EXPECT_TRUE(QDir(target).isEmpty());

    const QString liar =
        errorOf(buildZip({{.name = "e", .data = compressible(1000), .usize = 3000000000u}}));
    EXPECT_TRUE(liar.contains("\"e\"")) << liar.toStdString();
    EXPECT_TRUE(QDir(target).isEmpty());

    extract(buildZip({{.name = "small-zeros.pat", .data = QByteArray(4 << 20, '\0')}}));
    EXPECT_EQ(content("small-zeros.pat").size(), 4 << 20);

    const QByteArray noise = incompressible(9 << 20); // past the floor, but at a ratio of 1
    const QByteArray honest = buildZip({{.name = "noise.mul", .data = noise}});
    extract(honest);
    EXPECT_EQ(content("noise.mul"), noise);

    QDir(target).removeRecursively();
    QDir().mkpath(target);
    settings.outputLimit = 8 << 20;
    EXPECT_FALSE(errorOf(honest).isEmpty());
    EXPECT_TRUE(QDir(target).isEmpty());
}

// With RemoveOutputOnFailure an archive that fails half-way leaves nothing of itself behind: not
// the entries before the failing one, not the folders it made. Folders that existed stay.
TEST_F(ZipExtraction, FailedArchiveCanBeRemovedWithItsFolders) {
    QDir().mkpath(target + "maps");
    writeBytes(target + "keep.txt", "mine");
    settings.removeOutputOnFailure = true;
    const QString error =
        errorOf(buildZip({{.name = "DIDidorid.exe", .data = "tool"},
                          {.name = "maps/a.pat", .data = "a"},
                          {.name = "art/new/b.pat", .data = "b"},
                          {.name = "broken.pat", .data = compressible(5000), .crc = 1}}));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"keep.txt", "maps"}));
    EXPECT_TRUE(QDir(target + "maps").isEmpty());
    EXPECT_TRUE(reader->CreatedFolders().isEmpty());
}

// The folders extraction makes are recorded, outermost first, so that a clean-up can remove them.
TEST_F(ZipExtraction, RecordsTheFoldersItCreates) {
    QDir().mkpath(target + "maps");
    extract(buildZip({{.name = "maps/a.pat", .data = "a"},
                      {.name = "art/new/b.pat", .data = "b"},
                      {.name = "sounds/", .data = "", .method = 0, .external = 0x10}}));
    EXPECT_EQ(reader->CreatedFolders(),
              QStringList({target + "art", target + "art/new", target + "sounds"}));
    reader->ForgetCreatedFolders();
    EXPECT_TRUE(reader->CreatedFolders().isEmpty());
}

// The window turns its message loop while a large entry unpacks: the pump is called with the
// entry part-written, for deflated and stored entries alike.
TEST_F(ZipExtraction, MessagePumpRunsInsideALargeEntry) {
    const QByteArray data = compressible(6 << 20);
    for (std::uint16_t method : {8, 0}) {
        SCOPED_TRACE(method);
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        std::vector<qint64> seen; // the entry's size on disk at each call
        settings.messagePump = [&] { seen.push_back(QFileInfo(target + "big.pat").size()); };
        settings.pumpInterval = std::chrono::milliseconds(0);
        extract(buildZip({{.name = "big.pat", .data = data, .method = method}}));
        EXPECT_EQ(content("big.pat"), data);
        const auto inside = std::count_if(
            seen.begin(), seen.end(), [&](qint64 size) { return size > 0 && size < data.size(); });
        EXPECT_GE(inside, 10);
    }
}

// A pump that throws (the window closed, say) ends the extraction like an error.
TEST_F(ZipExtraction, MessagePumpMayEndTheExtraction) {
    int calls = 0;
    settings.removeOutputOnFailure = true;
    settings.messagePump = [&] {
        if (++calls == 3)
            throw ruz::Error("closed");
    };
    settings.pumpInterval = std::chrono::milliseconds(0);
    EXPECT_EQ(errorOf(buildZip({{.name = "a.pat", .data = compressible(2 << 20)},
                                {.name = "b.pat", .data = "b"}})),
              "closed");
    EXPECT_TRUE(QDir(target).isEmpty());
}

// A link planted at an entry's name, or in place of an entry's folder, leads no write out of the
// folder: the link at the name is replaced by the entry, the folder that is a link refuses the
// archive; the files the links point to stay as they were.
TEST_F(ZipExtraction, NoWriteFollowsAPlantedLink) {
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + '/';
    writeBytes(outside + "eigenes.dat", "bleibt");
    writeBytes(outside + "a.pat", "bleibt auch");
    ASSERT_TRUE(QFile::link(outside + "eigenes.dat", target + "DIDidorid.exe"));
    extract(buildZip({{.name = "DIDidorid.exe", .data = "MZ the patch tool"}}));
    EXPECT_EQ(content("DIDidorid.exe"), "MZ the patch tool");
    EXPECT_FALSE(QFileInfo(target + "DIDidorid.exe").isSymLink());

    ASSERT_TRUE(QFile::link(elsewhere.path(), target + "maps"));
    const QString error = errorOf(buildZip({{.name = "maps/a.pat", .data = "fremd"}}));
    EXPECT_TRUE(error.contains("\"" + target + "maps\" is no folder.")) << error.toStdString();
    EXPECT_EQ(readBytes(outside + "eigenes.dat"), "bleibt");
    EXPECT_EQ(readBytes(outside + "a.pat"), "bleibt auch");
}
