/*
 * Forwards each report call to one of the engine's signals, and writes log entries to the
 * launcher's log book.
 */
#include "patch/engine_report.h"

#include "core/logbook.h"
#include "core/url_passwords.h"

namespace ruz::patch {

void UpdateEngine::Report::showStatus(const QString& text) {
    // This text is kept for shownStatus; an alarm overwrites it in the same way.
    status_ = text;
    emit engine_.statusShown(text, false);
}

void UpdateEngine::Report::showAlarm(const QString& text) {
    status_ = text;
    emit engine_.statusShown(text, true);
}

void UpdateEngine::Report::showHeading(const QString& text) {
    emit engine_.headingShown(text);
}

void UpdateEngine::Report::showToolOutput(const QStringList& lines) {
    emit engine_.toolOutput(lines);
}

void UpdateEngine::Report::showProgress(const Progress& progress) {
    emit engine_.progressed(progress);
}

void UpdateEngine::Report::logBook(const QString& entry) {
    // Passwords are removed once, so the log book and the logged signal carry the same text.
    const QString line = withoutUrlPasswords(entry);
    appendLogEntry(launcher_.logBook(), line);
    emit engine_.logged(line);
}

} // namespace ruz::patch
