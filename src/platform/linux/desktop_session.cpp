/*
 * Keeps a private connection to the user's session bus and uses it for launcher progress, urgency
 * and desktop notifications. The constructor finds the bus address without starting a bus, opens a
 * connection under a name unique to this instance, and subscribes the embedded NotificationClicks
 * object to the notification service's click and close signals. When no bus is found or the
 * connection fails, bus_ stays empty and every other method returns at once. Progress and urgency
 * go out as LauncherEntry Update signals. Notifications are sent as asynchronous calls, and the id
 * from the reply decides which click runs onClick.
 */
#include "platform/desktop_session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <atomic>

namespace ruz::platform {

namespace {

const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString LauncherEntryInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

// The bus the player's session runs, as libdbus finds it, without starting one.
QString sessionBusAddress() {
    // The environment variable comes first, then a socket at $XDG_RUNTIME_DIR/bus. An empty result
    // means no bus is used.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    return {};
}

} // namespace

// The notification service's click, received on the bus.
class NotificationClicks : public QObject {
    Q_OBJECT
public:
    uint shown = 0;
    std::function<void()> onClick;

public slots:
    // Only the notification shown last counts; 0 means none has been shown yet.
    void actionInvoked(uint id, const QString& action) {
        if (id == shown && shown != 0 && action == QStringLiteral("default") && onClick)
            onClick();
    }
    // Once the shown notification is closed, a later click cannot reach the old handler.
    void closed(uint id, uint) {
        if (id == shown)
            onClick = nullptr;
    }
};

struct DesktopSession::Bus {
    QString name;
    QDBusConnection connection{QString()};
    QString appUri;
    QString entryPath;
    NotificationClicks clicks;
    QVariantMap lastProperties;
};

DesktopSession::DesktopSession(const QString& desktopEntry) {
    const QString address = sessionBusAddress();
    if (address.isEmpty())
        return;
    // Each instance gets its own connection name, such as "ruz-desktop-session-1" and then "-2".
    // The destructor's disconnectFromBus(name) then closes only this instance's connection.
    static std::atomic<int> count{0};
    auto bus = std::make_unique<Bus>();
    bus->name = QStringLiteral("ruz-desktop-session-%1").arg(++count);
    bus->connection = QDBusConnection::connectToBus(address, bus->name);
    // A connection that failed is still registered under its name, so it is removed here.
    if (!bus->connection.isConnected()) {
        QDBusConnection::disconnectFromBus(bus->name);
        return;
    }
    bus->appUri = QStringLiteral("application://") + desktopEntry;
    // Any object path will do for the docks; one derived from the entry keeps it stable.
    QString key = desktopEntry;
    // D-Bus object path elements allow only ASCII letters, digits and '_'. For example,
    // "ruz-launcher.desktop" becomes "ruz_launcher_desktop".
    for (QChar& c : key)
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            c = u'_';
    bus->entryPath = QStringLiteral("/com/canonical/unity/launcherentry/") + key;
    bus->connection.connect(NotificationsService, NotificationsPath, NotificationsService,
                            QStringLiteral("ActionInvoked"), &bus->clicks,
                            SLOT(actionInvoked(uint, QString)));
    bus->connection.connect(NotificationsService, NotificationsPath, NotificationsService,
                            QStringLiteral("NotificationClosed"), &bus->clicks,
                            SLOT(closed(uint, uint)));
    bus_ = std::move(bus);
}

DesktopSession::~DesktopSession() {
    if (!bus_)
        return;
    // The name is copied first because it lives in bus_. Resetting bus_ drops its connection
    // object before the named connection is closed.
    const QString name = bus_->name;
    bus_.reset();
    QDBusConnection::disconnectFromBus(name);
}

bool DesktopSession::connected() const {
    return bus_ != nullptr;
}

namespace {

void sendEntryUpdate(QDBusConnection& connection, const QString& path, const QString& appUri,
                     const QVariantMap& properties) {
    QDBusMessage signal =
        QDBusMessage::createSignal(path, LauncherEntryInterface, QStringLiteral("Update"));
    signal << appUri << properties;
    connection.send(signal);
}

} // namespace

void DesktopSession::setProgress(std::optional<double> progress) {
    if (!bus_)
        return;
    QVariantMap properties;
    // With no value, "progress-visible" is false and hides the bar. A value is clamped, so 1.4 is
    // sent as 1.0.
    properties.insert(QStringLiteral("progress-visible"), progress.has_value());
    if (progress)
        properties.insert(QStringLiteral("progress"), std::clamp(*progress, 0.0, 1.0));
    sendEntryUpdate(bus_->connection, bus_->entryPath, bus_->appUri, properties);
}

void DesktopSession::setUrgent(bool urgent) {
    if (!bus_)
        return;
    sendEntryUpdate(bus_->connection, bus_->entryPath, bus_->appUri,
                    {{QStringLiteral("urgent"), urgent}});
}

void DesktopSession::notify(const QString& summary, const QString& body,
                            std::function<void()> onClick) {
    if (!bus_)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        NotificationsService, NotificationsPath, NotificationsService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"),
                 bus_->appUri.mid(QStringLiteral("application://").size())
                     .chopped(QStringLiteral(".desktop").size()));
    // Passing the last shown id as replaces_id makes a new notification replace the previous one.
    // The action list pairs the key "default" with its label. An expire timeout of -1 leaves the
    // duration to the server.
    call << QStringLiteral("RU-Zivoduv") << bus_->clicks.shown << QStringLiteral("ruzivoduv")
         << summary << body << QStringList{QStringLiteral("default"), QStringLiteral("Anzeigen")}
         << hints << qint32(-1);
    // The new handler takes effect at once, but shown changes only when the reply arrives. Until
    // then, a click on the previous notification runs this handler.
    bus_->clicks.onClick = std::move(onClick);
    // Asynchronous: a missing service must not hold the window.
    auto* watcher = new QDBusPendingCallWatcher(bus_->connection.asyncCall(call), &bus_->clicks);
    NotificationClicks* clicks = &bus_->clicks;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, clicks,
                     [clicks](QDBusPendingCallWatcher* w) {
                         const QDBusPendingReply<uint> reply = *w;
                         if (!reply.isError())
                             clicks->shown = reply.value();
                         w->deleteLater();
                     });
}

} // namespace ruz::platform

#include "desktop_session.moc"
