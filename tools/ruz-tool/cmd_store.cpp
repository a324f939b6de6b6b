// store: the shard's file store, from which the launcher mends a damaged game folder file by file.
//
//   ruz-tool store GAMEFOLDER DOWNLOADFOLDER
//       Writes every file below GAMEFOLDER, compressed with gzip, into DOWNLOADFOLDER's store
//       folder RUZivoduvSpeicher (publish/store.h), except the files that the launcher, the
//       patch tool and the game write in every game folder (uo.cfg, login.cfg, ...: named on
//       stderr) and links that lead out of the folder (each named). Content stored already is
//       left alone. Files above 2 GiB are skipped with a warning. Prints what it added. Exit 1 on
//       any error.
#include "commands.h"

#include "publish/game_files.h"
#include "publish/store.h"

namespace ruz::tool {

int cmdStore(const QStringList& args) {
    const Arguments a = parseArguments(args);
    if (a.positional.size() != 2)
        throw UsageError();
    const publish::StoreResult r = publish::storeGameFolder(a.positional[0], a.positional[1]);
    if (!r.leftOut.isEmpty())
        printErrorLine(QStringLiteral("Left out, as the launcher, the patch tool or the game "
                                      "writes them in every player's game folder: %1")
                           .arg(r.leftOut.join(QStringLiteral(", "))));
    for (const QString& link : r.skippedLinks)
        printErrorLine(publish::skippedLinkText(link));
    for (const QString& name : r.skipped)
        printErrorLine(
            QStringLiteral("Skipped %1: above 2 GiB, no version CRC file can list it.").arg(name));
    printLine(QStringLiteral("Stored %1 files (%2 bytes); %3 were in the store already.")
                  .arg(r.added)
                  .arg(r.addedBytes)
                  .arg(r.present));
    return 0;
}

} // namespace ruz::tool
