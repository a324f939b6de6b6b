#include "patch/stored_file.h"

#include "patch/crc32.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ruz::patch {

namespace {

using Kind = StoredFileError::Kind;

constexpr qint64 InputChunk = 65536;
constexpr qint64 OutputChunk = 262144;

[[noreturn]] void fail(Kind kind, const QString& message) {
    throw StoredFileError(kind, message);
}

// The folders between the game folder and the file that do not exist yet, outermost first.
QStringList missingFolders(const QString& gameFolder, const QString& path) {
    QStringList missing;
    QString folder = QFileInfo(path).absolutePath();
    const QString root = QDir(gameFolder).absolutePath();
    while (folder.size() > root.size() && !QFileInfo(folder).isDir()) {
        missing.prepend(folder);
        folder = QFileInfo(folder).absolutePath();
    }
    return missing;
}

// Removes the folders that placeStoredFile made, unless the work ended well.
class MadeFolders {
public:
    explicit MadeFolders(const QStringList& folders) {
        for (const QString& f : folders) {
            if (!QDir().mkdir(f)) {
                removeMade();
                fail(Kind::CannotWrite,
                     QStringLiteral("Ordner \"%1\" kann nicht angelegt werden.").arg(f));
            }
            made_.append(f);
        }
    }
    ~MadeFolders() {
        if (!kept_)
            removeMade();
    }
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    void keep() { kept_ = true; }

private:
    void removeMade() {
        for (auto it = made_.crbegin(); it != made_.crend(); ++it)
            QDir().rmdir(*it);
    }
    QStringList made_;
    bool kept_ = false;
};

struct Inflater {
    inflate_state state;
    std::vector<unsigned char> in = std::vector<unsigned char>(InputChunk);
    std::vector<unsigned char> out = std::vector<unsigned char>(OutputChunk);
};

} // namespace

namespace {

// Writes all the bytes. A write that takes only part of them (a disk that fills up on the way)
// is followed by one for the rest, which fails with the system's reason for the error message.
bool writeAll(QFile& file, const char* data, qint64 size) {
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// The name the new file is written under beside the one it replaces: the file's name, a dot and
// six characters (what a torn copy left by a killed run looks like, see the repair stage).
QString freshNameBeside(const QString& target) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = target + u'.';
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return name;
}

// The new file under its fresh name, removed unless it was renamed over the game file.
class FreshFile {
public:
    explicit FreshFile(const QString& target) : path_(freshNameBeside(target)), file_(path_) {
        try {
            platform::openOnDescriptor(file_, platform::createFreshFile(path_));
        } catch (const Error& e) {
            fail(Kind::CannotWrite, e.message());
        }
    }
    ~FreshFile() {
        file_.close();
        if (!placed_)
            platform::removePath(path_);
    }
    FreshFile(const FreshFile&) = delete;
    FreshFile& operator=(const FreshFile&) = delete;

    QFile& file() { return file_; }

    // Written to disk with the replaced file's mode, then renamed over it (a link at its name is
    // replaced itself, never followed).
    void placeAs(const QString& target, const QString& shownName) {
        try {
            platform::readyToReplace(int(file_.handle()), target);
        } catch (const Error& e) {
            fail(Kind::CannotWrite, e.message());
        }
        file_.close();
        if (!platform::moveOver(path_, target))
            fail(Kind::CannotWrite,
                 QStringLiteral("\"%1\" kann nicht geschrieben werden.").arg(shownName));
        placed_ = true;
    }

private:
    QString path_;
    QFile file_;
    bool placed_ = false;
};

} // namespace

void placeStoredFile(const QString& storedPath, const FileEntry& listed, const QString& gameFolder,
                     const StoredFileProgress& progress) {
    placeStoredFileAt(storedPath, listed, gameFolder,
                      listed.name.pathIn(platform::withTrailingSeparator(gameFolder)), progress);
}

void placeStoredFileAt(const QString& storedPath, const FileEntry& listed,
                       const QString& gameFolder, const QString& target,
                       const StoredFileProgress& progress) {
    const QString name = listed.name.written();
    const QString folder = platform::withTrailingSeparator(gameFolder);
    if (listed.name.relative().isEmpty() || listed.size < 0)
        fail(Kind::Differs, QStringLiteral("\"%1\" benennt keine Datei im Spielordner.").arg(name));
    // A folder on the way that is a link, or a file, is not written through.
    const QString unreal =
        platform::firstUnrealFolder(folder, QFileInfo(target.mid(folder.size())).path());
    if (!unreal.isEmpty() && platform::nameExists(unreal))
        fail(Kind::CannotWrite,
             QStringLiteral("\"%1\" kann nicht geschrieben werden: \"%2\" ist kein Ordner.")
                 .arg(name, unreal));
    const quint64 listedSize = quint64(listed.size);

    QFile input(storedPath);
    if (!input.open(QIODevice::ReadOnly))
        fail(Kind::Damaged, QStringLiteral("Speicherdatei für \"%1\" kann nicht gelesen werden: %2")
                                .arg(name, input.errorString()));
    const QByteArray magic = input.peek(2);
    if (magic.size() < 2 || uchar(magic[0]) != 0x1f || uchar(magic[1]) != 0x8b)
        fail(Kind::NotGzip,
             QStringLiteral("Speicherdatei für \"%1\" ist keine gzip-Datei.").arg(name));

    MadeFolders folders(missingFolders(gameFolder, target));
    FreshFile fresh(target);
    QFile& output = fresh.file();

    const auto inflater = std::make_unique<Inflater>();
    inflate_state* const state = &inflater->state;
    isal_inflate_init(state);
    state->crc_flag = ISAL_GZIP;
    const auto damaged = [&](const QString& why) {
        fail(Kind::Damaged,
             QStringLiteral("Speicherdatei für \"%1\" ist beschädigt: %2").arg(name, why));
    };

    Crc32 crc;
    quint64 produced = 0;
    bool inputEnded = false;
    while (state->block_state != ISAL_BLOCK_FINISH) {
        if (state->avail_in == 0 && !inputEnded) {
            const qint64 got = input.read(reinterpret_cast<char*>(inflater->in.data()), InputChunk);
            if (got < 0)
                damaged(input.errorString());
            inputEnded = got == 0;
            state->next_in = inflater->in.data();
            state->avail_in = std::uint32_t(got);
        }
        state->next_out = inflater->out.data();
        state->avail_out = std::uint32_t(OutputChunk);
        const std::uint32_t inputBefore = state->avail_in;
        const int rc = isal_inflate(state);
        if (rc < 0)
            damaged(rc == ISAL_INCORRECT_CHECKSUM ? QStringLiteral("falsche Prüfsumme")
                                                  : QStringLiteral("ungültige Daten"));
        const auto got = std::uint32_t(OutputChunk - state->avail_out);
        if (got > 0) {
            produced += got;
            if (produced > listedSize)
                fail(Kind::TooLarge,
                     QStringLiteral("Speicherdatei für \"%1\" ergibt mehr als %2 Bytes.")
                         .arg(name)
                         .arg(listedSize));
            crc.update(inflater->out.data(), got);
            if (!writeAll(output, reinterpret_cast<const char*>(inflater->out.data()), got))
                fail(Kind::CannotWrite, QStringLiteral("\"%1\" kann nicht geschrieben werden: %2")
                                            .arg(name, output.errorString()));
            if (progress)
                progress(produced);
        }
        // No output and no input taken: the decoder waits for bytes that will not come.
        if (state->block_state != ISAL_BLOCK_FINISH && got == 0 && state->avail_in == inputBefore &&
            (inputEnded || inputBefore > 0))
            damaged(QStringLiteral("die Daten enden zu früh"));
    }
    if (state->avail_in > 0 || !input.atEnd())
        damaged(QStringLiteral("Daten hinter dem Ende"));
    if (produced != listedSize || qint64(crc.value()) != listed.crc)
        fail(Kind::Differs,
             QStringLiteral("Speicherdatei für \"%1\" ergibt %2 Bytes mit CRC-32 %3, erwartet "
                            "%4 Bytes mit CRC-32 %5.")
                 .arg(name)
                 .arg(produced)
                 .arg(crc.value())
                 .arg(listedSize)
                 .arg(listed.crc));
    fresh.placeAs(target, name);
    folders.keep();
}

} // namespace ruz::patch
