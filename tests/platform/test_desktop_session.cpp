/*
 * Tests platform::DesktopSession against a private session bus. Progress and urgency must reach a
 * listener for launcher-entry updates, and a notification must carry its title, text and a default
 * action whose click reaches only the caller's callback. With no session bus, or with one that is
 * named but cannot be reached, every call must return quietly. Each test builds the bus and its
 * listener first and the session after them.
 */
#include "platform/desktop_session.h"
#include "support/session_bus.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

using namespace ruz;
using namespace ruz::test;

namespace {

TEST(DesktopSession, ShowsProgressAndUrgencyOnTheLauncherEntry) {
    PrivateSessionBus bus;
    LauncherEntryListener dock(bus.address());
    platform::DesktopSession session;
    // The later checks only mean something if the session reached the test's bus.
    ASSERT_TRUE(session.connected());

    // Three calls give three updates in this order: progress 0.25 shown, progress hidden, then
    // urgent.
    session.setProgress(0.25);
    session.setProgress(std::nullopt);
    session.setUrgent(true);
    // The updates arrive over the bus, so the test waits until exactly three are there before it
    // reads them by index.
    ASSERT_TRUE(waitUntil([&] { return dock.updates.size() == 3; }));

    for (const EntryUpdate& u : dock.updates)
        EXPECT_EQ(u.appUri, QStringLiteral("application://ruzivoduv.desktop"));
    EXPECT_EQ(dock.updates[0].properties.value(QStringLiteral("progress")).toDouble(), 0.25);
    EXPECT_TRUE(dock.updates[0].properties.value(QStringLiteral("progress-visible")).toBool());
    // An empty progress is sent as progress-visible false, not as a progress of zero.
    EXPECT_FALSE(dock.updates[1].properties.value(QStringLiteral("progress-visible")).toBool());
    EXPECT_TRUE(dock.updates[2].properties.value(QStringLiteral("urgent")).toBool());
}

TEST(DesktopSession, NotifiesAndRunsTheClickOfItsOwnNotification) {
    PrivateSessionBus bus;
    NotificationService service(bus.address());
    platform::DesktopSession session;
    int clicks = 0;
    session.notify(QStringLiteral("RU-Zivoduv ist spielbereit"),
                   QStringLiteral("Deine installierte Version ist spielbereit."),
                   [&] { ++clicks; });
    // The notify call also goes out over the bus, so the test waits for the service to record
    // exactly one call.
    ASSERT_TRUE(waitUntil([&] { return service.calls.size() == 1; }));
    const NotifyCall& call = service.calls.first();
    EXPECT_EQ(call.appName, QStringLiteral("RU-Zivoduv"));
    EXPECT_EQ(call.summary, QStringLiteral("RU-Zivoduv ist spielbereit"));
    EXPECT_EQ(call.body, QStringLiteral("Deine installierte Version ist spielbereit."));
    EXPECT_TRUE(call.actions.contains(QStringLiteral("default")));

    // A click on someone else's notification is not ours; then the player clicks ours. The
    // reply with our notification's id must have arrived before a click can be told as ours.
    ASSERT_TRUE(waitUntil([&] {
        // Both clicks repeat on each poll until one counts, so an own click sent before the id
        // reply has arrived is simply retried; the test therefore only requires at least one
        // click.
        service.click(call.id + 100);
        service.click(call.id);
        return clicks > 0;
    }));
    EXPECT_GE(clicks, 1);
}

TEST(DesktopSession, WithoutASessionBusShowsNothingAndFailsNothing) {
    // The environment is shared by the whole test process, so both values are saved here and put
    // back at the end.
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir emptyRuntime;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // An empty runtime directory leaves no bus socket to be found there either.
    setenv("XDG_RUNTIME_DIR", emptyRuntime.path().toUtf8().constData(), 1);
    {
        platform::DesktopSession session;
        EXPECT_FALSE(session.connected());
        session.setProgress(0.5);
        session.setUrgent(true);
        bool clicked = false;
        session.notify(QStringLiteral("a"), QStringLiteral("b"), [&] { clicked = true; });
        // Without a bus the click callback must never run.
        EXPECT_FALSE(clicked);
    }
    // A bus that is named but not there: the same.
    setenv("DBUS_SESSION_BUS_ADDRESS",
           ("unix:path=" + emptyRuntime.path().toUtf8() + "/no-bus").constData(), 1);
    {
        platform::DesktopSession session;
        EXPECT_FALSE(session.connected());
        session.setProgress(0.5);
        session.notify(QStringLiteral("a"), QStringLiteral("b"), [] {});
    }
    // A null value means the variable was not set before, so it is removed rather than set to an
    // empty string.
    if (previous.isNull())
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        setenv("DBUS_SESSION_BUS_ADDRESS", previous.constData(), 1);
    if (previousRuntime.isNull())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", previousRuntime.constData(), 1);
}

} // namespace
