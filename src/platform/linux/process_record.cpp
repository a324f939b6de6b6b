/*
 * Identifies a process by its pid, its start time from /proc/<pid>/stat and the kernel's boot id,
 * so that a reused pid or a reboot is not taken for the same process. writeProcessRecord stores
 * one line "pid start boot" with owner-only access, readProcessRecord parses it back, and
 * isRunning compares it with /proc now.
 */
#include "platform/process_record.h"

#include "platform/textfile.h"

#include <QFile>
#include <QStringList>

namespace ruz::platform {

namespace {

QByteArray readProcFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString currentBootId() {
    // Read once per run and kept; it is empty when the file cannot be read, and then no stored
    // record matches it.
    static const QString id = QString::fromLatin1(
        readProcFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed());
    return id;
}

struct ProcStat {
    char state = 0;
    quint64 startTime = 0;
};

// /proc/<pid>/stat: the command name in parentheses may hold blanks and parentheses itself, so
// the fields are counted from the last ')'. The state is field 3, the start time field 22.
std::optional<ProcStat> readStat(qint64 pid) {
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // mid(close + 2) skips ") ", so fields[0] is field 3 (the state) and fields[19] is field 22
    // (the start time).
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields[0].isEmpty())
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields[19].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ProcStat{fields[0].at(0), start};
}

} // namespace

std::optional<ProcessIdentity> identifyProcess(qint64 pid) {
    if (pid <= 0)
        return std::nullopt;
    const std::optional<ProcStat> stat = readStat(pid);
    if (!stat)
        return std::nullopt;
    return ProcessIdentity{pid, stat->startTime, currentBootId()};
}

bool isRunning(const ProcessIdentity& identity) {
    if (identity.pid <= 0 || identity.bootId != currentBootId())
        return false;
    const std::optional<ProcStat> stat = readStat(identity.pid);
    // A different start time means the pid now belongs to another process; states 'Z' and 'X'
    // count as ended.
    return stat && stat->startTime == identity.startTime && stat->state != 'Z' &&
           stat->state != 'X';
}

void writeProcessRecord(const QString& path, const ProcessIdentity& identity) {
    writeFileAtomically(path,
                        QStringLiteral("%1 %2 %3\n")
                            .arg(identity.pid)
                            .arg(identity.startTime)
                            .arg(identity.bootId)
                            .toLatin1(),
                        FileAccess::OwnerOnly);
}

std::optional<ProcessIdentity> readProcessRecord(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList fields =
        QString::fromLatin1(file.read(256)).simplified().split(u' ', Qt::SkipEmptyParts);
    if (fields.size() != 3)
        return std::nullopt;
    bool pidOk = false, startOk = false;
    ProcessIdentity identity{fields[0].toLongLong(&pidOk), fields[1].toULongLong(&startOk),
                             fields[2]};
    // The pid must parse and be positive; the boot id is taken as written.
    if (!pidOk || !startOk || identity.pid <= 0)
        return std::nullopt;
    return identity;
}

} // namespace ruz::platform
