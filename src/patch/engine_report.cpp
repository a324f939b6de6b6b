#include "patch/engine_report.h"

#include "core/logbook.h"

namespace ruz::patch {

void UpdateEngine::Report::showStatus(const QString& text) {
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
    appendLogEntry(launcher_.logBook(), entry);
    emit engine_.logged(entry);
}

} // namespace ruz::patch
