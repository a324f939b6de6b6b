/*
 * Reads and writes line-based text files in one of two forms, Windows-1252 or UTF-8 behind a
 * byte-order mark, with CRLF after every line. Loading reads the bytes, lets the mark alone choose
 * the decoding and splits on CR, LF or CRLF. Saving writes ANSI when the caller asks for it or
 * every character fits, UTF-8 otherwise, and replaces the file through a temporary file renamed
 * over it. appendLine writes in place in the file's present form, and rewrites a Windows-1252 file
 * as UTF-8 when the new line does not fit. Owner-only reads refuse a link at the name and narrow
 * the file's rights.
 */
#include "platform/textfile.h"

#include "platform/error.h"
#include "platform/files.h"
#include "platform/linux/unique_fd.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruz::platform {

namespace {

// Windows-1252 bytes 0x80..0x9F; the undefined ones map to the C1 control of the same value.
constexpr std::array<char16_t, 32> High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// As a char array it holds a closing NUL too, so its length is written as sizeof Utf8Mark - 1,
// that is 3.
constexpr char Utf8Mark[] = "\xEF\xBB\xBF";

// ansiByte falls back to '?', so a '?' result means "does not fit" only when the character was not
// '?' itself; an empty list holds ANSI.
bool holdsAnsi(const QStringList& lines) {
    for (const QString& line : lines)
        for (const QChar c : line)
            if (ansiByte(c) == '?' && c != u'?')
                return false;
    return true;
}

// Takes group and other rights from an open file; the one that was opened, whatever its name
// points at by now.
void keepToOwner(int fd) {
    // Only a regular file with a single name and some group or other bit is changed; masking with
    // 0700 keeps the owner's bits, so 0644 becomes 0600. A failing fchmod is not reported.
    struct stat st {};
    // A second name of the file may be one the player never meant to hand over.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0700);
}

} // namespace

// Bytes 0x80..0x9F go through the table; every other byte is the code point of the same value, so
// 0x41 gives 'A' and 0xE4 gives U+00E4.
QChar ansiChar(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return QChar(High[byte - 0x80]);
    return QChar(char16_t(byte));
}

// The inverse of ansiChar: ASCII and U+00A0..U+00FF map straight, the rest is looked up in the
// table, and anything else becomes '?'.
unsigned char ansiByte(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<unsigned char>(u);
    for (std::size_t i = 0; i < High.size(); ++i)
        if (High[i] == u)
            return static_cast<unsigned char>(0x80 + i);
    return '?';
}

QString fromAnsi(QByteArrayView bytes) {
    // One character per byte, so the string is exactly as long as the bytes; every slot is
    // written, hence Uninitialized.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = ansiChar(static_cast<unsigned char>(bytes[i]));
    return text;
}

QByteArray toAnsi(QStringView text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<char>(ansiByte(text[i]));
    return bytes;
}

// CR, LF and CRLF each end a line, CRLF counting once; a final line end adds no empty line.
// "a\r\nb" gives ["a","b"], "a\n\n" gives ["a",""], and empty text gives an empty list.
QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    // The last line when the text does not end with a line end.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// Every line, the last too, gets CRLF, so splitLines gives the same list back.
QByteArray joinLinesAnsi(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += toAnsi(line);
        bytes += "\r\n";
    }
    return bytes;
}

QByteArray encodeLines(const QStringList& lines, TextForm form) {
    // Any other form still yields Windows-1252 when every character fits; UTF-8 is written only
    // for a character without a byte there.
    if (form == TextForm::Ansi || holdsAnsi(lines))
        return joinLinesAnsi(lines);
    // The mark is what makes decodeText read the file as UTF-8.
    QByteArray bytes(Utf8Mark);
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

QString decodeText(QByteArrayView bytes) {
    // Only the mark decides: UTF-8 without it is read byte by byte as Windows-1252.
    if (bytes.startsWith(Utf8Mark))
        return QString::fromUtf8(bytes.sliced(sizeof Utf8Mark - 1));
    return fromAnsi(bytes);
}

QByteArray readFileBytes(const QString& path, FileAccess access) {
    QFile file(resolveCase(path));
    // O_NOFOLLOW makes the open fail when the last component of the name is a symbolic link.
    if (access == FileAccess::OwnerOnly) {
        // A file that holds a secret is read only under its own name: a link planted in its
        // place would hand another file's lines to whoever reads them, and its rights to us.
        const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            // Saved before close, which may change errno.
            const int failure = errno;
            if (fd >= 0)
                ::close(fd);
            throw Error(QStringLiteral("Datei \"%1\" kann nicht geöffnet werden: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(failure))));
        }
        // Narrows the rights of the file just opened, by descriptor rather than by name.
        keepToOwner(file.handle());
    } else if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("Datei \"%1\" kann nicht geöffnet werden: %2")
                        .arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    // readAll reports no failure by itself; the device's error state tells a failed read from an
    // empty file.
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2")
                        .arg(path, file.errorString()));
    return bytes;
}

// The whole file is read into memory, decoded by its mark and split into lines.
QStringList loadLines(const QString& path) {
    return splitLines(decodeText(readFileBytes(path)));
}

void saveLines(const QString& path, const QStringList& lines, FileAccess access, TextForm form) {
    writeFileAtomically(path, encodeLines(lines, form), access);
}

namespace {

// pwrite at an explicit offset leaves the file position alone; a short write continues after what
// was written, e.g. 5 of 8 bytes at 10 leaves 3 bytes for offset 15. EINTR retries, any other
// error throws.
void writeAll(int fd, QByteArrayView bytes, off_t at, const QString& path) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t w =
            ::pwrite(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done), at + done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw Error(writeFailure(path, errno));
        }
        done += w;
    }
}

// Reads up to `size` bytes at `at`; fewer when the file is shorter.
QByteArray readAt(int fd, off_t at, qsizetype size, const QString& path) {
    // A single pread, so a short read also returns fewer bytes; at the end of the file the result
    // is empty.
    QByteArray bytes(size, Qt::Uninitialized);
    ssize_t r;
    do
        r = ::pread(fd, bytes.data(), static_cast<size_t>(size), at);
    while (r < 0 && errno == EINTR);
    if (r < 0)
        throw Error(QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    bytes.truncate(r);
    return bytes;
}

// The Windows-1252 file's text as UTF-8 behind the byte-order mark, the line appended, in a new
// file that is then renamed over it.
void rewriteAsUtf8(int fd, off_t size, const QByteArray& tail, const QString& target) {
    const QByteArray targetName = QFile::encodeName(target);
    // The temporary file sits beside the target so that the rename stays within one file system;
    // mkstemp fills in the Xs.
    QByteArray tmpName = targetName + ".tmp-XXXXXX";
    Fd out(::mkstemp(tmpName.data()));
    if (out.get() < 0)
        throw Error(writeFailure(target, errno));
    try {
        struct stat st {};
        // Carries the old file's permission bits over; when fstat fails the new file keeps
        // mkstemp's 0600.
        if (::fstat(fd, &st) == 0)
            ::fchmod(out.get(), st.st_mode & 07777);
        writeAll(out.get(), Utf8Mark, 0, target);
        // Output starts after the 3-byte mark.
        off_t written = sizeof Utf8Mark - 1;
        constexpr qsizetype Chunk = 1 << 16;
        // 64 KiB chunks: each byte decodes on its own, so a boundary never splits a character. A
        // 150000-byte file is read at 0, 65536 and 131072.
        for (off_t at = 0; at < size; at += Chunk) {
            const QByteArray utf8 = fromAnsi(readAt(fd, at, Chunk, target)).toUtf8();
            writeAll(out.get(), utf8, written, target);
            written += utf8.size();
        }
        // tail carries the missing line end, the new line and its CRLF.
        writeAll(out.get(), tail, written, target);
        // fsync before rename so the new content is on disk before it takes the name; release
        // keeps Fd from closing the descriptor again.
        if (::fsync(out.get()) != 0 || ::close(out.release()) != 0 ||
            ::rename(tmpName.constData(), targetName.constData()) != 0)
            throw Error(writeFailure(target, errno));
    } catch (...) {
        ::unlink(tmpName.constData());
        // On any failure the temporary file goes and the target stays as it was.
        throw;
    }
}

} // namespace

// The last `limit` bytes; when the start was cut, the partial first line is dropped. Size 1000
// with limit 300 starts at 700 and drops everything up to and including the first '\n'; a window
// without '\n' is kept whole.
QByteArray readFileTail(const QString& path, qint64 limit, bool* cut) {
    const QString target = resolveCase(path);
    // Non-blocking, so that a pipe planted at the name cannot hold the reader.
    Fd fd(::open(QFile::encodeName(target).constData(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        throw Error(QStringLiteral("Datei \"%1\" kann nicht geöffnet werden: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    // Refuses anything but a regular file with a single name.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        throw Error(QStringLiteral("Datei \"%1\" ist keine eigene Datei").arg(path));
    const off_t start = st.st_size > limit ? st.st_size - limit : 0;
    QByteArray bytes = readAt(fd.get(), start, static_cast<qsizetype>(st.st_size - start), path);
    if (start > 0) {
        const qsizetype lineEnd = bytes.indexOf('\n');
        if (lineEnd >= 0)
            bytes.remove(0, lineEnd + 1);
    }
    if (cut)
        *cut = start > 0;
    return bytes;
}

void appendLine(const QString& path, const QString& line) {
    const QString target = resolveCase(path);
    // An existing file is opened first; when that gives no descriptor, a new one is created.
    Fd fd(openOwnFile(target));
    if (fd.get() < 0)
        fd.reset(createFreshFile(target));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw Error(writeFailure(path, errno));
    const off_t size = st.st_size;
    // The first three bytes tell whether the file is UTF-8; a shorter file cannot match.
    const QByteArray head = readAt(fd.get(), 0, sizeof Utf8Mark - 1, target);
    const bool utf8 = head == QByteArrayView(Utf8Mark);
    QByteArray bytes;
    // A file that holds more than the mark gets its last line ended first: a trailing CR gets LF,
    // anything but LF gets CRLF, so "abc" is followed by "\r\n" before the new line.
    if (size > 0 && !(utf8 && size == head.size())) {
        const char last = readAt(fd.get(), size - 1, 1, target).front();
        if (last == '\r')
            bytes = "\n";
        else if (last != '\n')
            bytes = "\r\n";
    }
    // A UTF-8 file stays UTF-8; a line that fits keeps a Windows-1252 or empty file ANSI; an empty
    // file with a line that does not fit starts with the mark; otherwise the whole file is
    // rewritten.
    if (utf8) {
        bytes += line.toUtf8();
    } else if (holdsAnsi({line})) {
        bytes += toAnsi(line);
    } else if (size == 0) {
        bytes = Utf8Mark + line.toUtf8();
    } else {
        // The rename replaced the file, so nothing is written to the old descriptor.
        rewriteAsUtf8(fd.get(), size, bytes + line.toUtf8() + "\r\n", target);
        return;
    }
    bytes += "\r\n";
    // Written at the old end by offset, so the file's own position does not matter.
    writeAll(fd.get(), bytes, size, target);
    if (::fsync(fd.get()) != 0)
        throw Error(writeFailure(path, errno));
}

// The temporary file gets the rights first, then the content, then the target's name, so readers
// see either the old file or the whole new one.
void writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access) {
    const QString target = resolveCase(path);
    const QByteArray targetName = QFile::encodeName(target);
    const QFileInfo info(target);
    const QByteArray folder = QFile::encodeName(info.absolutePath());

    mode_t mode = 0666;
    struct stat old {};
    // An existing file keeps its permission bits; OwnerOnly forces 0600; a new ordinary file gets
    // 0666 within the umask, 0644 under umask 022.
    const bool existed = ::stat(targetName.constData(), &old) == 0;
    if (existed)
        mode = old.st_mode & 07777;
    if (access == FileAccess::OwnerOnly)
        mode = 0600;

    QByteArray tmpName = targetName + ".tmp-XXXXXX";
    Fd fd(::mkstemp(tmpName.data()));
    if (fd.get() < 0)
        throw Error(writeFailure(path, errno));
    // Removes the temporary file and throws, so it never returns.
    auto fail = [&](int err) {
        ::unlink(tmpName.constData());
        throw Error(writeFailure(path, err));
    };
    // mkstemp creates 0600; widen to the wanted mode within the umask for ordinary files.
    mode_t effective = mode;
    if (!existed && access == FileAccess::Normal) {
        // The umask can only be read by setting it, so it is set to 0 and put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        effective = mode & ~mask;
    }
    if (::fchmod(fd.get(), effective) != 0)
        fail(errno);
    qsizetype done = 0;
    // Loops over short writes; EINTR retries.
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd.get(), bytes.constData() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        done += w;
    }
    // Data reach the disk and close succeeds before the rename, so a failure leaves the target
    // untouched.
    if (::fsync(fd.get()) != 0)
        fail(errno);
    if (::close(fd.release()) != 0)
        fail(errno);
    // rename replaces the entry itself, so a link at the target name becomes a regular file.
    if (::rename(tmpName.constData(), targetName.constData()) != 0)
        fail(errno);
    // Syncing the folder makes the rename itself lasting; a folder that cannot be opened is
    // skipped.
    Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

} // namespace ruz::platform
