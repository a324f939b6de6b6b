// A private session bus for the tests: a dbus-daemon of the test's own on a socket in a
// temporary folder, a listener that records the task bar signals on it, and a small
// notification service that records the calls and can play the player's click.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QVector>

namespace ruz::test {

class PrivateSessionBus {
public:
    // Starts the daemon and waits for its address; DBUS_SESSION_BUS_ADDRESS names it while the
    // bus lives (and is restored after).
    PrivateSessionBus();
    ~PrivateSessionBus();
    QString address() const { return address_; }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QByteArray previousAddress_;
    bool hadAddress_ = false;
};

// One com.canonical.Unity.LauncherEntry Update signal as a dock receives it.
struct EntryUpdate {
    QString appUri;
    QVariantMap properties;
};

class LauncherEntryListener : public QObject {
    Q_OBJECT
public:
    explicit LauncherEntryListener(const QString& address);
    ~LauncherEntryListener() override;
    QVector<EntryUpdate> updates;

public slots:
    void update(const QString& appUri, const QVariantMap& properties);

private:
    QString name_;
};

// One Notify call as the desktop's notification service receives it.
struct NotifyCall {
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
    uint id = 0;
};

class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationService(const QString& address);
    ~NotificationService() override;
    QVector<NotifyCall> calls;
    // Plays the player's click on the notification `id` (its default action).
    void click(uint id);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    QString name_;
    QDBusConnection connection_{QString()};
    uint next_ = 0;
};

} // namespace ruz::test
