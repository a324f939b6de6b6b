// list and unzip: the ZIP reader as the launcher drives it, for shard staff checking a patch
// archive before they publish it.
#include "commands.h"

#include "platform/error.h"
#include "platform/paths.h"
#include "zip/entry_name.h"
#include "zip/zip_reader.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace ruz::tool {

namespace {

void printUnzipError(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int notAnArchive(const QString& path) {
    printUnzipError(QStringLiteral("\"%1\" is no ZIP archive.").arg(path));
    return 1;
}

int cmdList(const QStringList& arguments) {
    const QStringList args = parseArguments(arguments).positional;
    if (args.size() != 1)
        throw UsageError();
    try {
        zip::ZipReader zip(args[0]);
        if (!zip.IsZipFile())
            return notAnArchive(args[0]);
        // The names as they land below the target folder.
        for (const QString& name : zip.FileNames())
            std::printf("%s\n", zip::toFileSystemPath(name).toLocal8Bit().constData());
    } catch (const std::exception& e) {
        printUnzipError(QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

int cmdUnzip(const QStringList& arguments) {
    const QStringList args = parseArguments(arguments).positional;
    if (args.size() != 2)
        throw UsageError();
    const QString archive = args[0];
    const QString folder = platform::withTrailingSeparator(args[1]);
    try {
        if (!QDir().mkpath(folder))
            throw Error(QStringLiteral("Cannot create folder \"%1\".").arg(folder));
        // The launcher's settings of the reader.
        zip::ZipReader zip(archive,
                           {.overwriteAction = zip::oaOverwriteAll, .applyAttributes = true});
        if (!zip.IsZipFile())
            return notAnArchive(archive);
        zip.ExtractAllEntries(folder);
    } catch (const std::exception& e) {
        printUnzipError(QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

} // namespace

constinit const Command ListCommand{"list", "list ARCHIVE", cmdList};
constinit const Command UnzipCommand{"unzip", "unzip ARCHIVE FOLDER", cmdUnzip};

} // namespace ruz::tool
