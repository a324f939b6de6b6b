// The launcher on the player's desktop session bus: its progress and urgency on the task bar
// entry or dock icon (the com.canonical.Unity.LauncherEntry signal, keyed by the menu entry the
// Debian package installs) and desktop notifications (org.freedesktop.Notifications) whose click
// calls back. Where there is no session bus, or no one listens or serves, nothing is shown and
// nothing fails.
//
// Runs on the user-interface thread; the click arrives there too. Errors: none are raised; a
// call the bus refuses is dropped.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ruz::platform {

// The menu entry the Debian package installs; docks key the launcher's icon by it.
inline const QString LauncherDesktopEntry = QStringLiteral("ruzivoduv.desktop");

class DesktopSession {
public:
    // Connects to the session bus of DBUS_SESSION_BUS_ADDRESS (else $XDG_RUNTIME_DIR/bus, else
    // none). `desktopEntry` names the menu entry the task bar knows the program by.
    explicit DesktopSession(const QString& desktopEntry = LauncherDesktopEntry);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    bool connected() const;

    // The task bar's progress (0..1), or none; and whether the entry asks for the player.
    void setProgress(std::optional<double> progress);
    void setUrgent(bool urgent);

    // A notification with the program's name; `onClick` runs when the player clicks it (its
    // default action). A later notification replaces an earlier one.
    void notify(const QString& summary, const QString& body, std::function<void()> onClick);

private:
    struct Bus;
    std::unique_ptr<Bus> bus_;
};

} // namespace ruz::platform
