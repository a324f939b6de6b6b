/*
 * Wraps POSIX file calls for creating, opening, replacing and removing files and folders, and
 * turns failures into Error exceptions with German messages. Every path goes through encoded,
 * which strips trailing slashes so that lstat and unlink act on the name itself. Links are not
 * followed: each open adds O_NOFOLLOW, and removal and folder checks use lstat. The create and
 * open helpers return raw descriptors, which openOnDescriptor can hand to a QFile that then owns
 * them. readyToReplace copies the replaced file's permission bits onto a new descriptor and
 * flushes it, so that moveOver can rename the new file into place.
 */
#include "platform/files.h"

#include "platform/error.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruz::platform {

namespace {

QByteArray encoded(const QString& path) {
    QString p = path;
    // A lone "/" stays intact, and "dir//" becomes "dir". With a trailing slash, lstat and unlink
    // would act on the directory a link points to rather than on the link.
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return QFile::encodeName(p);
}

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file that could not be created: a full disk as such, else the system's reason.
[[noreturn]] void failCreate(const QString& path, int error) {
    if (error == ENOSPC || error == EDQUOT)
        throw Error(writeFailure(path, error));
    throw Error(
        QStringLiteral("Datei \"%1\" kann nicht angelegt werden: %2").arg(path, reason(error)));
}

// Only an open interrupted by a signal (EINTR) is retried. O_CLOEXEC keeps the descriptor out of
// child processes.
int openRetrying(const QByteArray& name, int flags, mode_t mode = 0666) {
    int fd;
    do
        fd = ::open(name.constData(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// nftw calls this for each entry, children before their folder because of FTW_DEPTH. Folders
// (FTW_DP) go with rmdir, everything else, links included, with unlink. An entry already gone
// counts as removed; any other failure returns -1, which stops the walk.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    const int r = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    return r == 0 || errno == ENOENT ? 0 : -1;
}

} // namespace

// Full-disk errors, quota and file size (EFBIG) included, name the folder and the file separately:
// "/data/x.bin" gives folder "/data" and name "x.bin". Any other error quotes the path and the
// strerror text.
QString writeFailure(const QString& what, int error) {
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        return QStringLiteral("Die Festplatte ist voll: im Ordner \"%1\" ist kein Platz mehr für "
                              "\"%2\". Bitte schaffe dort Platz und versuche es erneut.")
            .arg(QFileInfo(what).absolutePath(), QFileInfo(what).fileName());
    return QStringLiteral("Datei \"%1\" kann nicht geschrieben werden: %2")
        .arg(what, reason(error));
}

// From here on the QFile closes fd (AutoCloseHandle). On failure the descriptor is closed here
// instead. Unbuffered makes each write go straight to the descriptor.
void openOnDescriptor(QFile& file, int fd) {
    if (!file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Error(QStringLiteral("Datei \"%1\" kann nicht geöffnet werden: %2")
                        .arg(file.fileName(), file.errorString()));
    }
}

// The name itself is checked after resolveCase, so a dangling link still counts as existing.
bool nameExists(const QString& path) {
    struct stat st {};
    return ::lstat(encoded(resolveCase(path)).constData(), &st) == 0;
}

void makeRealFolder(const QString& folder) {
    const QByteArray name = encoded(folder);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return;
        // A link or a file where our folder belongs: the name goes, not what a link points to.
        if (::unlink(name.constData()) != 0)
            throw Error(QStringLiteral("Ordner \"%1\" kann nicht angelegt werden: %2")
                            .arg(folder, reason(errno)));
    }
    // EEXIST is tolerated because the name may have appeared since the lstat above. The final
    // lstat then decides whether the name is really a folder.
    if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("Ordner \"%1\" kann nicht angelegt werden: %2")
                        .arg(folder, reason(errno)));
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Error(QStringLiteral("Ordner \"%1\" kann nicht angelegt werden").arg(folder));
}

// The result is always a new inode: whatever held the name is unlinked first, and O_EXCL with
// O_NOFOLLOW refuses anything that appears in between. An unlink failure matters here only when a
// folder is in the way; any other failure falls through to open, whose errno is reported.
// OwnerOnly gives 0600, else 0666 before the umask.
int createFreshFile(const QString& path, FileMode mode) {
    const QByteArray name = encoded(path);
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            throw Error(QStringLiteral("Datei \"%1\" kann nicht angelegt werden: an ihrer Stelle "
                                       "steht ein Ordner")
                            .arg(path));
    }
    const int fd = openRetrying(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW,
                                mode == FileMode::OwnerOnly ? 0600 : 0666);
    if (fd < 0)
        failCreate(path, errno);
    return fd;
}

// Returns -1 instead of throwing when the path is missing, is a link or not a regular file, or has
// other hard links (st_nlink != 1).
int openOwnFile(const QString& path) {
    const int fd = openRetrying(encoded(path), O_RDWR | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A link at the name is removed first, because O_NOFOLLOW would otherwise make the open fail. An
// existing regular file is truncated in place, so it keeps its inode and permission bits.
int openForWriting(const QString& path) {
    const QByteArray name = encoded(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(name.constData());
    const int fd = openRetrying(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (fd < 0)
        failCreate(path, errno);
    return fd;
}

// Walks the parts of relative below base and returns the first path that is not a real folder,
// that is missing, a file or a link. For example, base "/a" and relative "b/c" with /a/b a link
// give "/a/b". The result is empty when every part is a folder.
QString firstUnrealFolder(const QString& base, const QString& relative) {
    QString path = base.endsWith(u'/') ? base : base + u'/';
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        path += part;
        struct stat st {};
        if (::lstat(encoded(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return path;
        path += u'/';
    }
    return {};
}

void readyToReplace(int fd, const QString& replaced) {
    struct stat st {};
    // Only a regular file at the replaced name passes on its mode bits; otherwise the new file
    // keeps its creation mode.
    if (::lstat(encoded(replaced).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::fchmod(fd, st.st_mode & 07777) != 0)
        throw Error(writeFailure(replaced, errno));
    // fsync puts the data on disk before a rename can make it visible under the replaced name.
    if (::fsync(fd) != 0)
        throw Error(writeFailure(replaced, errno));
}

bool moveOver(const QString& from, const QString& to) {
    return ::rename(encoded(from).constData(), encoded(to).constData()) == 0;
}

// Returns true when the path is gone afterwards, including when it never existed. A link to a
// folder counts as a non-folder under lstat, so only the link is unlinked.
bool removePath(const QString& path) {
    const QByteArray name = encoded(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(name.constData()) == 0 || errno == ENOENT;
    // Depth first, never into a link (FTW_PHYS), never across into another file system.
    return ::nftw(name.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0;
}

} // namespace ruz::platform
