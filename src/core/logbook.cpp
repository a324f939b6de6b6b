#include "core/logbook.h"

#include "platform/paths.h"
#include "platform/textfile.h"

namespace ruz {

QString logTimestamp(const QDateTime& when) {
    return when.toString(QStringLiteral("dd.MM.yyyy, hh:mm:ss"));
}

void appendLogEntry(const QString& logPath, const QString& message, const QDateTime& when) {
    QStringList lines;
    if (platform::fileExists(logPath))
        lines = platform::loadLines(logPath);
    lines.append(logTimestamp(when) + u' ' + message);
    platform::saveLines(logPath, lines);
}

} // namespace ruz
