// Opens arbitrary bytes as a patch archive and extracts it into a scratch folder, as the launcher
// would, with the guards of a patch archive. Errors the reader raises are expected; crashes,
// sanitizer reports and other exceptions are findings. Each finding becomes a fixture in
// tests/data/zip/fuzz/. The reader's output budget keeps an input's output to a few MiB.
#include "platform/error.h"
#include "zip/zip_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir scratch;
    const QString archive = scratch.filePath(QStringLiteral("patch.zip"));
    const QString target = scratch.filePath(QStringLiteral("out/"));
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    try {
        ruz::zip::ZipReader zip(archive, {.overwriteAction = ruz::zip::oaOverwriteAll,
                                          .requireEntries = true,
                                          .protectedNames = {QStringLiteral("Optionen.dat"),
                                                             QStringLiteral("UOPfad.dat")},
                                          .removeOutputOnFailure = true});
        (void)zip.FileNames();
        (void)zip.Comment();
        zip.ExtractAllEntries(target);
    } catch (const ruz::Error&) {
    }
    return 0;
}
