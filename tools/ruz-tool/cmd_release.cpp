// release: a version put into a download folder without a record written by hand.
//
//   ruz-tool release DOWNLOADFOLDER GAMEFOLDER VERSION [--from OLDVERSION --patch ARCHIVE]
//                    [--client PROGRAM] [--client1024 PROGRAM] [--key SECRETKEYFILE]
//       Writes VERSION's CRC file, its record in CRC32liste.txt and the version record in
//       RUZivoduvServer.txt (publish/release.h). Prints each file written, each link of the game
//       folder not followed and each warning, then checks the folder as `ruz-tool check` does
//       (the release list aside, unless the folder was signed and --key signed it again); exit 1
//       when it has faults or the release would be broken.
#include "commands.h"

#include "publish/release.h"

namespace ruz::tool {

int cmdRelease(const QStringList& args) {
    const Arguments a =
        parseArguments(args, {}, {"--from", "--patch", "--client", "--client1024", "--key"});
    publish::ReleaseRequest r;
    r.from = a.value(QStringLiteral("--from"));
    r.archive = a.value(QStringLiteral("--patch"));
    r.client = a.value(QStringLiteral("--client"));
    r.client1024 = a.value(QStringLiteral("--client1024"));
    r.secretKeyFile = a.value(QStringLiteral("--key"));
    if (a.positional.size() != 3 || r.from.isEmpty() != r.archive.isEmpty())
        throw UsageError();
    r.downloadFolder = a.positional[0];
    r.gameFolder = a.positional[1];
    r.version = a.positional[2];

    const publish::ReleaseResult result = publish::release(r);
    for (const QString& name : result.written)
        printLine(QStringLiteral("Written: %1").arg(name));
    if (result.written.isEmpty())
        printLine(
            QStringLiteral("Version %1 is released already; nothing changed.").arg(r.version));
    for (const QString& warning : result.warnings)
        printErrorLine(warning);
    if (result.signedSequence)
        printLine(QStringLiteral("Signed again: release %1.").arg(*result.signedSequence));
    printFaults(result.faults);
    return result.faults.isEmpty() ? 0 : 1;
}

} // namespace ruz::tool
