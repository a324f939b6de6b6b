/*
 * Runs a dbus-daemon of the test's own and points DBUS_SESSION_BUS_ADDRESS at it while the bus
 * lives, then restores the variable. The listener and the notification service each open a named
 * connection of their own to the address they are given, normally that bus's address(), and close
 * it by that name on destruction. The service answers Notify calls with ids and records them.
 * click sends the ActionInvoked signal that a desktop emits when a notification is picked.
 */
#include "support/session_bus.h"

#include <QDBusMessage>
#include <QDeadlineTimer>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace ruz::test {

namespace {

// The counter is shared by every caller, so each connection gets a distinct name (test-listener-1,
// test-notifications-2, ...); Qt shares named connections by name, so a repeated name would reuse
// an earlier connection.
QString uniqueName(const char* what) {
    static std::atomic<int> count{0};
    return QStringLiteral("test-%1-%2").arg(QLatin1String(what)).arg(++count);
}

} // namespace

PrivateSessionBus::PrivateSessionBus() {
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    hadAddress_ = previous != nullptr;
    previousAddress_ = previous ? QByteArray(previous) : QByteArray();
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                   QStringLiteral("--address=unix:dir=") + folder_.path()});
    if (!daemon_.waitForStarted(10000))
        throw std::runtime_error("dbus-daemon does not start");
    QByteArray out;
    // The address is the first line the daemon prints, and it may arrive in pieces, so output is
    // gathered until a newline shows up.
    while (!out.contains('\n')) {
        if (!daemon_.waitForReadyRead(10000))
            throw std::runtime_error("dbus-daemon tells no address");
        out += daemon_.readAllStandardOutput();
    }
    address_ = QString::fromUtf8(out.left(out.indexOf('\n')).trimmed());
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    if (hadAddress_)
        setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_.constData(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    daemon_.kill();
    daemon_.waitForFinished(10000);
}

LauncherEntryListener::LauncherEntryListener(const QString& address)
    : name_(uniqueName("listener")) {
    QDBusConnection bus = QDBusConnection::connectToBus(address, name_);
    // With an empty service and path, Update signals from any sender and any object are recorded.
    if (!bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                     QStringLiteral("Update"), this, SLOT(update(QString, QVariantMap))))
        throw std::runtime_error("cannot listen for LauncherEntry");
}

LauncherEntryListener::~LauncherEntryListener() {
    QDBusConnection::disconnectFromBus(name_);
}

void LauncherEntryListener::update(const QString& appUri, const QVariantMap& properties) {
    updates.append({appUri, properties});
}

NotificationService::NotificationService(const QString& address)
    : name_(uniqueName("notifications")) {
    connection_ = QDBusConnection::connectToBus(address, name_);
    if (!connection_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots) ||
        !connection_.registerService(QStringLiteral("org.freedesktop.Notifications")))
        throw std::runtime_error("cannot serve org.freedesktop.Notifications");
}

NotificationService::~NotificationService() {
    QDBusConnection::disconnectFromBus(name_);
}

uint NotificationService::Notify(const QString& appName, uint replacesId, const QString&,
                                 const QString& summary, const QString& body,
                                 const QStringList& actions, const QVariantMap&, int) {
    // A nonzero replacesId is echoed back without moving next_; otherwise ids count from 1, so two
    // fresh calls get 1 and 2.
    const uint id = replacesId != 0 ? replacesId : ++next_;
    calls.append({appName, summary, body, actions, id});
    return id;
}

QStringList NotificationService::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

void NotificationService::CloseNotification(uint) {}

QString NotificationService::GetServerInformation(QString& vendor, QString& version,
                                                  QString& specVersion) {
    vendor = QStringLiteral("test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("test-notifications");
}

void NotificationService::click(uint id) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    // The action key "default" is what a plain click on a notification reports.
    signal << id << QStringLiteral("default");
    connection_.send(signal);
}

} // namespace ruz::test
