#include "platform/paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruz::platform {

namespace {

bool statPath(const QString& path, struct stat& st) {
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// The entry of `folder` whose name equals `name` but for case; of several, the first in the order
// of a listing sorted by name. Empty when there is none or the folder cannot be read.
QString nameInFolder(const QString& folder, const QString& name) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr)
        return {};
    QString match;
    while (const dirent* entry = ::readdir(dir)) {
        const QString candidate = QFile::decodeName(entry->d_name);
        if (candidate == QStringLiteral(".") || candidate == QStringLiteral(".."))
            continue;
        if (candidate.compare(name, Qt::CaseInsensitive) == 0 &&
            (match.isEmpty() || candidate.compare(match) < 0))
            match = candidate;
    }
    ::closedir(dir);
    return match;
}

// The folder part of a plain path (no empty, "." or ".." component but a leading separator),
// or empty when the path is not plain or names no folder.
QString plainFolderOf(const QString& path) {
    const qsizetype cut = path.lastIndexOf(DirSeparator);
    if (cut <= 0 || cut == path.size() - 1)
        return {};
    const QStringList parts = path.split(DirSeparator);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if ((part.isEmpty() && i > 0) || part == QStringLiteral(".") ||
            part == QStringLiteral(".."))
            return {};
    }
    return path.left(cut);
}

} // namespace

QString withTrailingSeparator(const QString& folder) {
    if (folder.endsWith(DirSeparator))
        return folder;
    return folder + DirSeparator;
}

QString resolveCase(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || statPath(path, st))
        return path;
    // Most often only the last name is missing (a file about to be made): its folder is looked
    // up once, and listed once.
    const QString folder = plainFolderOf(path);
    if (!folder.isEmpty() && statPath(folder, st)) {
        const QString match = nameInFolder(folder, path.mid(folder.size() + 1));
        return match.isEmpty() ? path : folder + DirSeparator + match;
    }
    const bool absolute = path.startsWith(DirSeparator);
    const QStringList parts = path.split(DirSeparator);
    QString current = absolute ? QString(DirSeparator) : QString();
    bool first = true;
    bool lost = false; // once a component is missing, the rest cannot exist either
    for (const QString& part : parts) {
        if (part.isEmpty()) {
            if (!first)
                current += DirSeparator;
            first = false;
            continue;
        }
        QString next = current.isEmpty() || current.endsWith(DirSeparator)
                           ? current + part
                           : current + DirSeparator + part;
        if (!lost && part != QStringLiteral(".") && part != QStringLiteral("..") &&
            !statPath(next, st)) {
            const QString match =
                nameInFolder(current.isEmpty() ? QStringLiteral(".") : current, part);
            if (match.isEmpty()) {
                lost = true;
            } else {
                next = current.isEmpty() || current.endsWith(DirSeparator)
                           ? current + match
                           : current + DirSeparator + match;
            }
        }
        current = next;
        first = false;
    }
    return current;
}

bool fileExists(const QString& path) {
    struct stat st {};
    return statPath(resolveCase(path), st) && !S_ISDIR(st.st_mode);
}

bool fileExistsAsGiven(const QString& path) {
    struct stat st {};
    return statPath(path, st) && !S_ISDIR(st.st_mode);
}

bool folderExists(const QString& path) {
    struct stat st {};
    return statPath(resolveCase(path), st) && S_ISDIR(st.st_mode);
}

bool pathExists(const QString& path) {
    struct stat st {};
    return statPath(resolveCase(path), st);
}

bool removeFile(const QString& path) {
    const QString real = resolveCase(path);
    struct stat st {};
    if (!statPath(real, st) || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(QFile::encodeName(real).constData()) == 0;
}

bool renameFile(const QString& from, const QString& to) {
    const QString src = resolveCase(from);
    const QString dst = resolveCase(to);
    struct stat st {};
    if (!statPath(src, st) || statPath(dst, st))
        return false;
    // link + unlink never replaces an existing target, unlike rename().
    const QByteArray s = QFile::encodeName(src), d = QFile::encodeName(dst);
    if (::link(s.constData(), d.constData()) == 0)
        return ::unlink(s.constData()) == 0;
    if (statPath(dst, st))
        return false;
    return ::rename(s.constData(), d.constData()) == 0;
}

QString executableFolder() {
    return withTrailingSeparator(QCoreApplication::applicationDirPath());
}

} // namespace ruz::platform
