// The log book: Errorlog.dat beside the launcher, one timestamped line per fatal error of a stage.
#pragma once

#include <QDateTime>
#include <QString>

namespace ruz {

// "dd.mm.yyyy, hh:nn:ss" in local time, e.g. "14.12.2026, 13:45:07".
QString logTimestamp(const QDateTime& when);

// Appends "<timestamp> <message>" as the last line of the file, keeping every earlier line
// (an empty line included) and ending each with CR LF. Throws ruz::Error when the file cannot be
// read or written; the caller has already shown the player's message by then.
void appendLogEntry(const QString& logPath, const QString& message,
                    const QDateTime& when = QDateTime::currentDateTime());

} // namespace ruz
