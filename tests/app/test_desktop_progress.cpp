// The window on the player's desktop: the readable progress in the title and on the LED bar's
// tool tip, the task bar entry's progress and urgency and the notification at the end of an
// update, on a private session bus with a dock that listens and a notification service.
#include "launcher_fixture.h"

#include "patch/update_engine.h"

#include "controls/led_progress_bar.h"
#include "support/session_bus.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace ruz;
using namespace ruz::test;

namespace {

constexpr qint64 MB = 1024 * 1024;

struct DesktopWindow {
    PrivateSessionBus bus;
    LauncherEntryListener dock{bus.address()};
    NotificationService notifications{bus.address()};
    LauncherFixture f; // after the bus: the window connects to it

    // The dock's last reading of a property, once it has arrived.
    QVariant last(const char* property, int updates) {
        EXPECT_TRUE(waitUntil([&] { return dock.updates.size() >= updates; }));
        for (auto it = dock.updates.crbegin(); it != dock.updates.crend(); ++it)
            if (it->properties.contains(QLatin1String(property)))
                return it->properties.value(QLatin1String(property));
        return {};
    }
};

TEST(DesktopProgress, TitleToolTipAndDockShowTheBytesWhileTheUpdateWorks) {
    DesktopWindow d;
    app::MainWindow& w = *d.f.window;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("RU-Zivoduv 2.5"));

    w.setByteProgress(3 * MB, 12 * MB);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("3,0 MB von 12,0 MB – RU-Zivoduv 2.5"));
    EXPECT_EQ(w.progressBar->toolTip(), QStringLiteral("3,0 MB von 12,0 MB"));
    EXPECT_DOUBLE_EQ(d.last("progress", 1).toDouble(), 0.25);
    EXPECT_TRUE(d.last("progress-visible", 1).toBool());
    EXPECT_EQ(d.dock.updates.first().appUri, QStringLiteral("application://ruzivoduv.desktop"));

    // The bar full: the job is done, the window at rest again.
    w.setProgress(100);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("RU-Zivoduv 2.5"));
    EXPECT_TRUE(w.progressBar->toolTip().isEmpty());
    EXPECT_FALSE(d.last("progress-visible", 2).toBool());
    EXPECT_TRUE(d.notifications.calls.isEmpty());
}

// The engine's outcome of an update that leaves the game folder ready.
patch::UpdateOutcome ready(const QString& gameFolder) {
    patch::UpdateOutcome outcome;
    outcome.kind = patch::UpdateOutcome::Kind::Ready;
    outcome.game = GameFolder(gameFolder);
    return outcome;
}

TEST(DesktopProgress, ReadyInTheBackgroundNotifiesAndTheClickBringsTheWindowBack) {
    DesktopWindow d;
    app::MainWindow& w = *d.f.window;
    // The player is elsewhere: the window is not the active one.
    ASSERT_FALSE(w.isActiveWindow());

    w.setStatusText("Deine installierte Version ist spielbereit.");
    w.renderOutcome(ready(d.f.gameFolder()));
    ASSERT_TRUE(waitUntil([&] { return d.notifications.calls.size() == 1; }));
    EXPECT_EQ(d.notifications.calls[0].summary, QStringLiteral("RU-Zivoduv ist spielbereit"));
    EXPECT_EQ(d.notifications.calls[0].body,
              QStringLiteral("Deine installierte Version ist spielbereit."));
    EXPECT_TRUE(d.last("urgent", 1).toBool());

    ASSERT_TRUE(waitUntil([&] {
        d.notifications.click(d.notifications.calls[0].id);
        return w.isActiveWindow();
    }));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
    // Back in front: the entry no longer asks for the player.
    ASSERT_TRUE(waitUntil([&] {
        return !d.dock.updates.isEmpty() &&
               d.dock.updates.last().properties.value("urgent", true).toBool() == false;
    }));
}

TEST(DesktopProgress, AFailureInTheBackgroundNotifiesWithItsMessage) {
    DesktopWindow d;
    app::MainWindow& w = *d.f.window;
    w.setStatusYellow();
    w.setStatusText("Serververbindung nicht möglich. Eventuell falscher Serverpfad. Proxy?");
    patch::UpdateOutcome failed;
    failed.kind = patch::UpdateOutcome::Kind::Failed;
    failed.message = w.statusText();
    w.renderOutcome(failed);
    ASSERT_TRUE(waitUntil([&] { return d.notifications.calls.size() == 1; }));
    EXPECT_EQ(d.notifications.calls[0].summary,
              QStringLiteral("RU-Zivoduv: Aktualisierung fehlgeschlagen"));
    EXPECT_EQ(
        d.notifications.calls[0].body,
        QStringLiteral("Serververbindung nicht möglich. Eventuell falscher Serverpfad. Proxy?"));
}

TEST(DesktopProgress, AnEndInFrontOfThePlayerNeedsNoNotification) {
    DesktopWindow d;
    app::MainWindow& w = *d.f.window;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.renderOutcome(ready(d.f.gameFolder()));
    // A later signal on the same bus shows that the window's turn has passed.
    w.setByteProgress(1, 2);
    d.last("progress", 1);
    EXPECT_TRUE(d.notifications.calls.isEmpty());
}

} // namespace
