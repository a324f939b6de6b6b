// keygen and sign: the shard staff's side of signed releases (publish/sign.h).
//
//   ruz-tool keygen SECRETKEYFILE
//       Makes a new Ed25519 key pair, writes the secret key into SECRETKEYFILE, readable by its
//       owner only, and prints the public key as one line: the line that goes into
//       RUZivoduvSchluessel.pub beside the players' launcher. Refuses to overwrite a file.
//   ruz-tool sign SECRETKEYFILE DOWNLOADFOLDER [--expires DAYS] [--sequence N] [--force]
//       Checks the folder first as `ruz-tool check` does (the release list aside, which is about
//       to be written anew) and refuses a folder with faults, printing them, unless --force.
//       Writes the release list RUZivoduvFreigabe.lst and its signature RUZivoduvFreigabe.sig and
//       checks the signature it wrote. The sequence number is one above the higher of the
//       folder's present list and the highest number signed with the key (remembered beside the
//       key file) unless given; a lower --sequence is written but warned about. The list expires
//       after DAYS days (30 unless given). Refuses a public key given as the secret key.
#include "commands.h"

#include "publish/download_folder_check.h"
#include "publish/sign.h"

namespace ruz::tool {

int cmdKeygen(const QStringList& args) {
    const Arguments a = parseArguments(args);
    if (a.positional.size() != 1)
        throw UsageError();
    printLine(publish::makeKeyPair(a.positional[0]));
    return 0;
}

int cmdSign(const QStringList& args) {
    const Arguments a = parseArguments(args, {"--force"}, {"--expires", "--sequence"});
    if (a.positional.size() != 2)
        throw UsageError();
    publish::SignRequest request;
    request.secretKeyFile = a.positional[0];
    request.downloadFolder = a.positional[1];
    bool ok = true;
    if (a.values.contains(QStringLiteral("--expires"))) {
        request.days = a.value(QStringLiteral("--expires")).toInt(&ok);
        if (!ok || request.days <= 0 || request.days > 36500)
            throw UsageError();
    }
    if (a.values.contains(QStringLiteral("--sequence"))) {
        request.sequence = a.value(QStringLiteral("--sequence")).toULongLong(&ok);
        if (!ok || *request.sequence == 0)
            throw UsageError();
    }

    publish::FolderCheck check;
    check.releaseList = false;
    check.clientPrograms = true;
    check.storedFiles = true;
    const QStringList faults = publish::checkDownloadFolder(request.downloadFolder, check);
    if (!faults.isEmpty()) {
        printFaults(faults);
        if (!a.has(QStringLiteral("--force")))
            throw CommandError(QStringLiteral("Not signed: the folder has %1 fault(s) (listed "
                                              "above); mend them, or give --force to sign it as "
                                              "it is.")
                                   .arg(faults.size()));
        printErrorLine(QStringLiteral("Signing all the same, as --force asks."));
    }
    const publish::SignResult result = publish::signFolder(request);
    for (const QString& warning : result.warnings)
        printErrorLine(warning);
    printLine(QStringLiteral("Release %1: %2 files, valid until %3")
                  .arg(result.list.sequence)
                  .arg(result.list.files.size())
                  .arg(result.list.expires.toString(Qt::ISODate)));
    return 0;
}

} // namespace ruz::tool
