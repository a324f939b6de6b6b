// Opens arbitrary bytes as a patch archive and extracts it into a scratch folder, as the launcher
// would. Errors the reader raises are expected; crashes, sanitizer reports and other exceptions
// are findings. Each finding becomes a fixture in tests/data/zip/fuzz/.
#include "platform/error.h"
#include "zip/vrzip.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// Output that one input may produce: overlapping entries can make a few kilobytes expand to
// gigabytes, which only slows the fuzzer down.
constexpr std::int64_t OutputBudget = 64 * 1024 * 1024;

} // namespace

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

    ruz::zip::TVRZip zip;
    zip.setOverwriteAction(ruz::zip::oaOverwriteAll);
    std::int64_t budget = OutputBudget;
    zip.OnDecompressFile = [&](ruz::zip::TVRZip&, int current, int total) {
        if (current == 0)
            budget -= std::min<std::int64_t>(static_cast<std::uint32_t>(total),
                                             1032 * static_cast<std::int64_t>(size));
        if (budget < 0)
            throw ruz::Error(QStringLiteral("output budget spent"));
    };
    try {
        zip.setFileName(archive);
        zip.setActive(true);
        (void)zip.FileNames();
        (void)zip.Comment();
        zip.ExtractAllEntries(target);
        zip.setActive(false);
        zip.CloseArchive();
    } catch (const ruz::Error&) {
    }
    return 0;
}
