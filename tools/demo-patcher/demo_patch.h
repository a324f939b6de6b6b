// The patch files (".pat") of the demo shard, as the demo patch tool reads them and `ruz-tool demo`
// writes them: Windows-1252 text lines with CR LF, each a record of "|"-terminated fields like the
// shard's other files. Lines that contain "#" and blank lines are comments.
//
//   Patch|FROM|TO|           the versions the patch leads from and to (shown in the output)
//   Tempo|MS|                pause after each output line, so the launcher's window can show it
//   Pruefe|NAME|CRC|SIZE|    the game file must be there with this CRC-32 (decimal) and size
//   Datei|NAME|BASE64|       write the game file with this content
//   Loesche|NAME|            remove the game file if it is there
//   Fehler|TEXT|             stop with "Fataler Fehler: TEXT" (the shard's way to withdraw a patch)
//
// NAME is relative to the game folder, with backslashes between folders.
// Errors: parsePatch throws ruz::Error for a malformed line.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace ruz::demo {

struct PatchStep {
    enum class Kind { Check, Write, Remove, Fail };
    Kind kind = Kind::Check;
    QString name;       // Check, Write, Remove
    QByteArray content; // Write
    quint32 crc = 0;    // Check
    qint64 size = 0;    // Check
    QString message;    // Fail
};

struct DemoPatch {
    QString from;
    QString to;
    int tempoMs = 150;
    QList<PatchStep> steps;
};

QStringList patchLines(const DemoPatch& patch);
DemoPatch parsePatch(const QStringList& lines);

// The game file's path below the game folder (which ends with '/'), or an empty string when the
// name could leave it (absolute, a drive, "..", empty components) or holds control characters.
QString gameFilePath(const QString& gameFolder, const QString& name);

} // namespace ruz::demo
