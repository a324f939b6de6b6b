#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace ruz::platform {

namespace {

bool statPath(const QString& path, struct stat& st) {
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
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
            const QDir dir(current.isEmpty() ? QStringLiteral(".") : current);
            const QStringList names = dir.entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            QString match;
            for (const QString& name : names) {
                if (name.compare(part, Qt::CaseInsensitive) == 0) {
                    match = name;
                    break;
                }
            }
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
