/*
 * Checks the names in a download folder's records and returns one "file:line: ..." fault for each
 * refused name, in line order, with nothing for good lines. checkGameFileNames walks a version CRC
 * file's record lines and parses each game file name. It remembers, by the name's same-file key,
 * which line first took that name, so a later line naming the same file on Windows is reported
 * against that earlier line. checkLauncherNames walks the CRC list's records and refuses any CRC
 * file or patch name that matches one of the launcher's own files. Both functions skip lines that
 * are not records and names that are empty, leaving those to the record check.
 */
#include "publish/shard_names.h"

#include "core/folders.h"
#include "core/game_file_name.h"
#include "core/record_check.h"
#include "core/records.h"
#include "core/shard_records.h"

#include <QHash>

namespace ruz::publish {

// A fault's line number is the index plus one, counted over all lines including those that are not
// records, so it matches the line staff see in an editor.
QStringList checkGameFileNames(const QString& file, const QStringList& lines) {
    QStringList faults;
    // Maps a same-file key to the first line that used it. Only the first holder is ever stored,
    // so a third copy of a name is also reported against that first line.
    QHash<QString, int> seen;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!isRecordLine(lines[i]))
            continue;
        const int line = int(i + 1);
        const QString written = CrcFileLine::parse(lines[i]).name;
        if (written.isEmpty())
            continue; // reported by the record check
        GameFileName name;
        try {
            // A name the parser refuses is reported with the parser's own message and never goes
            // into `seen`, so it cannot make a later line look like a duplicate.
            name = GameFileName::parse(written);
        } catch (const NameRefused& e) {
            // The launcher's own words, as players would read them.
            faults.append(faultLine(file, line,
                                    QStringLiteral("the file name \"%1\" names no file inside "
                                                   "the game folder; players' launchers refuse "
                                                   "the version (\"%2\")")
                                        .arg(written, e.message())));
            continue;
        }
        // Comparing the keys rather than the written names is what lets two spellings that name
        // one file on Windows collide here.
        if (seen.contains(name.sameFileKey())) {
            faults.append(faultLine(file, line,
                                    QStringLiteral("\"%1\" is on Windows the same file as line %2; "
                                                   "players would lose one of them")
                                        .arg(written)
                                        .arg(seen.value(name.sameFileKey()))));
            continue;
        }
        seen.insert(name.sameFileKey(), line);
    }
    return faults;
}

QStringList checkLauncherNames(const QString& file, const QStringList& lines) {
    QStringList faults;
    for (const NumberedRecord& r : recordLines(lines)) {
        const CrcListRecord record = CrcListRecord::parse(r.text);
        // The CRC file name gets an exact launcher-file test. Both tests run on the same record,
        // so one line can produce two faults.
        if (!record.crcFile.isEmpty() && LauncherFolder::isLauncherFile(record.crcFile))
            faults.append(faultLine(file, r.line,
                                    QStringLiteral("the CRC file name \"%1\" is one of the "
                                                   "launcher's own files, which the download "
                                                   "would replace")
                                        .arg(record.crcFile)));
        // A patch name gets the wider isLauncherFileOrStem test, which also covers the stem form
        // that the CRC file's test does not.
        if (!record.patch.isEmpty() && LauncherFolder::isLauncherFileOrStem(record.patch))
            faults.append(faultLine(file, r.line,
                                    QStringLiteral("the patch name \"%1\" is one of the launcher's "
                                                   "own files, which the download would replace")
                                        .arg(record.patch)));
    }
    return faults;
}

} // namespace ruz::publish
