// The log book: Errorlog.dat beside the launcher, one timestamped line per fatal error of a stage.
#pragma once

#include <QDateTime>
#include <QString>

namespace ruz {

// "dd.mm.yyyy, hh:nn:ss" in local time, e.g. "14.12.2026, 13:45:07".
QString logTimestamp(const QDateTime& when);

// Appends "<timestamp> <message>" as the last line of the file, ended by CR LF; the earlier lines
// stay as they are (only a last line without its break gets one) and are not read, so a log of
// any size costs no memory. A URL's password in the message is left out. Throws ruz::Error when
// the file cannot be written; the caller has already shown the player's message by then.
void appendLogEntry(const QString& logPath, const QString& message,
                    const QDateTime& when = QDateTime::currentDateTime());

} // namespace ruz
