// Whether a process that an earlier run of the launcher started is still at work. A process id
// alone may have been given to another process since (after the process ended, or after the
// machine was started again), so a process is known by its id together with its start time and
// the boot of the machine it runs on, and kept in a small file between runs.
//
// Errors: writeProcessRecord throws ruz::Error when the file cannot be written; nothing else
// throws.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace ruz::platform {

struct ProcessIdentity {
    qint64 pid = 0;
    quint64 startTime = 0; // since the machine's boot, in the system's clock ticks
    QString bootId;        // the machine's boot
    bool operator==(const ProcessIdentity&) const = default;
};

// The identity of a running process; nothing when there is no such process.
std::optional<ProcessIdentity> identifyProcess(qint64 pid);

// True while the very process that the identity names runs; false once it has ended (a process
// that ended but has not been waited for yet counts as ended) and when the id now belongs to
// another process.
bool isRunning(const ProcessIdentity& identity);

// The record file: one line "pid start-time boot-id", replaced atomically.
void writeProcessRecord(const QString& path, const ProcessIdentity& identity);
// Nothing when the file is missing or holds no such line.
std::optional<ProcessIdentity> readProcessRecord(const QString& path);

} // namespace ruz::platform
