// DIDidorid, the demo shard's patch tool: applies one patch file to the game folder and writes its
// progress to standard output, a line at a time, as the launcher shows it.
//
//   DIDidorid.exe PATCHFILE GAMEFOLDER
//
// Anything that stops the patch (a malformed patch file, a game file of the wrong version, a file
// that cannot be written, a patch withdrawn by the shard) is reported as a line with
// "Fataler Fehler", the phrase the launcher watches for; the exit code is then 1.
#include "demo_patch.h"

#include "patch/crc32.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

using namespace ruz;
using namespace ruz::demo;

namespace {

int tempoMs = 150;

void say(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
    QThread::msleep(static_cast<unsigned long>(tempoMs));
}

[[noreturn]] void fatal(const QString& message) {
    say(QStringLiteral("Fataler Fehler: ") + message);
    std::exit(1);
}

QString target(const QString& gameFolder, const QString& name) {
    const QString path = gameFilePath(gameFolder, name);
    if (path.isEmpty())
        fatal(QStringLiteral("\"%1\" liegt nicht im Spielordner.").arg(name));
    return platform::resolveCase(path);
}

void check(const QString& gameFolder, const PatchStep& step) {
    const QString path = target(gameFolder, step.name);
    const QFileInfo info(path);
    if (!info.isFile())
        fatal(QStringLiteral("%1 fehlt im Spielordner.").arg(step.name));
    if (info.size() != step.size || patch::FileCRC32(path) != step.crc)
        fatal(QStringLiteral("%1 hat nicht den Stand, den dieser Patch erwartet.").arg(step.name));
    say(QStringLiteral("Prüfe %1 ... in Ordnung").arg(step.name));
}

// Written in quarters so that a large file shows its progress.
void write(const QString& gameFolder, const PatchStep& step) {
    const QString path = target(gameFolder, step.name);
    QDir().mkpath(QFileInfo(path).path());
    for (int quarter = 1; quarter <= 3; ++quarter)
        say(QStringLiteral("Schreibe %1 ... %2%").arg(step.name).arg(quarter * 25));
    platform::writeFileAtomically(path, step.content);
    say(QStringLiteral("Schreibe %1 ... 100% (%2 Bytes)").arg(step.name).arg(step.content.size()));
}

void remove(const QString& gameFolder, const PatchStep& step) {
    const QString path = target(gameFolder, step.name);
    if (platform::fileExists(path) && !platform::removeFile(path))
        fatal(QStringLiteral("%1 kann nicht gelöscht werden.").arg(step.name));
    say(QStringLiteral("Entferne %1").arg(step.name));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    say(QStringLiteral("DIDidorid Patcher (Demo-Shard)"));
    if (args.size() != 3)
        fatal(QStringLiteral("Aufruf: DIDidorid.exe PATCHDATEI SPIELORDNER"));
    const QString gameFolder = platform::withTrailingSeparator(args[2]);
    if (!platform::folderExists(gameFolder))
        fatal(QStringLiteral("Der Spielordner %1 fehlt.").arg(gameFolder));
    try {
        const DemoPatch patch = parsePatch(platform::loadLines(args[1]));
        tempoMs = patch.tempoMs;
        say(QStringLiteral("Patchdatei: %1").arg(QFileInfo(args[1]).fileName()));
        say(QStringLiteral("Spielordner: %1").arg(gameFolder));
        say(QStringLiteral("Patch von Version %1 auf Version %2").arg(patch.from, patch.to));
        int written = 0;
        for (const PatchStep& step : patch.steps) {
            switch (step.kind) {
            case PatchStep::Kind::Check:
                check(gameFolder, step);
                break;
            case PatchStep::Kind::Write:
                write(gameFolder, step);
                ++written;
                break;
            case PatchStep::Kind::Remove:
                remove(gameFolder, step);
                break;
            case PatchStep::Kind::Fail:
                fatal(step.message);
            }
        }
        say(QStringLiteral("Fertig: %1 Dateien geschrieben. Version %2 ist eingespielt.")
                .arg(written)
                .arg(patch.to));
    } catch (const std::exception& e) {
        fatal(QString::fromUtf8(e.what()));
    }
    return 0;
}
