/*
 * Formats log timestamps and appends one line per entry, with URL passwords taken out of the
 * message before it is written.
 */
#include "core/logbook.h"

#include "core/url_passwords.h"

#include "platform/paths.h"
#include "platform/textfile.h"

namespace ruz {

QString logTimestamp(const QDateTime& when) {
    return when.toString(QStringLiteral("dd.MM.yyyy, hh:mm:ss"));
}

void appendLogEntry(const QString& logPath, const QString& message, const QDateTime& when) {
    platform::appendLine(logPath, logTimestamp(when) + u' ' + withoutUrlPasswords(message));
}

} // namespace ruz
