// Error convention of the platform layer and the libraries: failures are thrown as ruz::Error
// (or a subclass) carrying a message for the player or the staff. Window handlers never let an
// exception reach Qt: they run their body through guarded(), which hands the message to the
// installed reporter (the application's top-level error box, or a test's recorder).
#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

namespace ruz {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace ruz

namespace ruz::platform {

using ErrorReporter = std::function<void(const QString& message)>;

// Installs the reporter that guarded() calls; returns the previous one.
ErrorReporter setErrorReporter(ErrorReporter reporter);
void reportError(const QString& message);

// Runs one event handler. An exception that escapes it ends the handler there and is shown by the
// reporter; nothing else of the handler runs.
template <class F> void guarded(F&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(QStringLiteral("Unbekannter Fehler"));
    }
}

} // namespace ruz::platform
