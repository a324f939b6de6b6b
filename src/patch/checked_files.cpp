/*
 * Keeps the record of checked files in a line file beside the launcher. Each file's stamp comes
 * from stat: its size and its modification time in nanoseconds. readCheckedFiles rejects the whole
 * record when any line is malformed. writeCheckedFiles stamps each entry as it is on disk now.
 * changedFiles compares those stamps with the game folder and with the time the record was
 * written.
 */
#include "patch/checked_files.h"

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QFile>

#include <sys/stat.h>

namespace ruz::patch {

namespace {

// The first line names the record's form; a record of another form is read as none.
const QString FirstLine = QStringLiteral("RUZivoduvGeprueft|1|");

// For example, tv_sec 2 and tv_nsec 5 give 2000000005.
qint64 nanoseconds(const struct timespec& t) {
    return qint64(t.tv_sec) * 1000000000 + qint64(t.tv_nsec);
}

// Gives nothing for a field that is not a whole number, such as an empty field or "12a".
std::optional<qint64> number(const QString& field) {
    bool ok = false;
    const qint64 n = field.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

// The two fields before the first two '|' and the rest after them; nothing without two.
struct Split {
    QString first, second, rest;
};
// For example, "a|b|c|d" gives "a", "b" and "c|d", and "a|b|" gives "a", "b" and an empty rest.
// "a|b" gives nothing.
std::optional<Split> splitTwoFields(const QString& line) {
    const qsizetype a = line.indexOf(u'|');
    const qsizetype b = a < 0 ? -1 : line.indexOf(u'|', a + 1);
    if (b < 0)
        return std::nullopt;
    return Split{line.left(a), line.mid(a + 1, b - a - 1), line.mid(b + 1)};
}

} // namespace

// A directory or any other non-regular file at the path gives nothing, so it counts as missing.
std::optional<FileStamp> fileStamp(const QString& path) {
    struct stat st {};
    if (path.isEmpty() ||
        ::stat(QFile::encodeName(platform::resolveCase(path)).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp{quint64(st.st_size), nanoseconds(st.st_mtim)};
}

std::optional<CheckedFiles> readCheckedFiles(const LauncherFolder& launcher) {
    const QString path = launcher.checkedFiles();
    // The record's own modification time becomes written, the time changedFiles compares each file
    // against.
    const std::optional<FileStamp> own = fileStamp(path);
    if (!own)
        return std::nullopt;
    QStringList lines;
    try {
        lines = platform::loadLines(path);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (lines.size() < 3 || lines[0] != FirstLine)
        return std::nullopt;
    // The versions hold no '|' (they are fields of '|'-separated records); the path may.
    const std::optional<Split> head = splitTwoFields(lines[1]);
    if (!head || !head->rest.endsWith(u'|'))
        return std::nullopt;
    CheckedFiles record{head->first, head->second, head->rest.chopped(1), {}, own->modified};
    for (qsizetype i = 2; i < lines.size(); ++i) {
        // "<size>|<time>|" and the entry as the CRC file writes it.
        const std::optional<Split> line = splitTwoFields(lines[i]);
        if (!line)
            return std::nullopt;
        const auto size = number(line->first);
        const auto modified = number(line->second);
        // A negative size, a bad time or an entry that does not parse rejects the whole record,
        // not just that line.
        if (!size || *size < 0 || !modified)
            return std::nullopt;
        try {
            record.files.push_back({FileEntry::parse(line->rest), {quint64(*size), *modified}});
        } catch (const Error&) {
            return std::nullopt;
        }
    }
    return record;
}

void writeCheckedFiles(const LauncherFolder& launcher, const GameFolder& game,
                       const QString& recordedVersion, const QString& listedVersion,
                       const QList<FileEntry>& entries) {
    QStringList lines{FirstLine,
                      recordedVersion + u'|' + listedVersion + u'|' + game.path() + u'|'};
    for (const FileEntry& entry : entries) {
        // A file missing now can never match this stamp.
        const FileStamp stamp =
            fileStamp(entry.name.pathIn(game.path())).value_or(FileStamp{0, -1});
        lines.append(QStringLiteral("%1|%2|").arg(stamp.size).arg(stamp.modified) + entry.format());
    }
    platform::saveLines(launcher.checkedFiles(), lines);
}

std::vector<size_t> changedFiles(const CheckedFiles& record, const GameFolder& game) {
    std::vector<size_t> changed;
    for (size_t i = 0; i < record.files.size(); ++i) {
        const CheckedFile& file = record.files[i];
        const auto now = fileStamp(file.listed.name.pathIn(game.path()));
        // For a record written at time T, a file modified at exactly T counts as changed, because
        // T >= T.
        if (!now || *now != file.seen || now->modified >= record.written)
            changed.push_back(i);
    }
    return changed;
}

} // namespace ruz::patch
