// The ready state and the player's clicks in the choice bar: the server marks, the "1024 Client"
// switch, the start button (the launch) and the settings button. The player's choices live here.
// Window-free: it works through the roles below, so the main window and a test host drive it
// alike.
//
// Each handler is a whole click handler: it runs its body through platform::guarded, so a failure
// it does not word for the player (uo.cfg or login.cfg missing, Optionen.dat short of its account
// lines, the log book unwritable) ends the click and reaches the top-level error box. The window
// calls the handlers straight from its clicks. Everything runs on the user-interface thread.
#pragma once

#include "core/folders.h"
#include "launch/game_config.h"

#include <QString>

#include <functional>

namespace ruz::launch {

// Starts a program detached: file, parameters, working folder, show command (1: a normal window).
// Returns whether the start worked.
using ProgramStarter = std::function<bool(const QString& file, const QString& params,
                                          const QString& folder, int showCmd)>;

// The status texts and log lines of the launch.
namespace launch_text {
inline const QString LocalVersionMissing =
    QStringLiteral("Die Datei RUZivoduvlokal.txt fehlt in deiner UO-Installation. Starte den "
                   "RUZivoduv bitte einmal neu.");
inline const QString LocalVersionMissingLog =
    QStringLiteral("Datei RUZivoduvlokal.txt fehlt lokal (Button1)");
// %1: the client name from the version record.
inline const QString ClientRefused =
    QStringLiteral("Das Spielprogramm \"%1\" aus der Datei RUZivoduvlokal.txt wurde in deiner "
                   "UO-Installation nicht gefunden. Starte den RUZivoduv bitte einmal neu.");
inline const QString ClientRefusedLog = QStringLiteral(
    "Clientprogramm \"%1\" ist kein Dateiname im UO-Ordner, nicht gestartet (Button1)");
// %1: the client program's file name.
inline const QString ClientStartFailed =
    QStringLiteral("Das Spielprogramm \"%1\" konnte nicht gestartet werden. Prüfe bitte deine "
                   "UO-Installation.");
inline const QString ClientStartFailedLog =
    QStringLiteral("Clientprogramm \"%1\" konnte nicht gestartet werden (Button1)");
} // namespace launch_text

// The status area and the log book, for a launch that fails.
class StatusLog {
public:
    virtual ~StatusLog() = default;
    // The status area shows the failure's message in its alarm colour.
    virtual void showAlarm(const QString& text) = 0;
    // Appends a line to the log book. Throws ruz::Error when it cannot be written.
    virtual void logBook(const QString& entry) = 0;
};

// The choice marks: the three servers and the "1024 Client" switch.
enum class Mark { Main, Build, Test, Client1024 };

// The choice bar: the marks and the two buttons, usable once the installation is ready.
class ReadyChoice {
public:
    virtual ~ReadyChoice() = default;
    virtual void setMarksEnabled(bool enabled) = 0;
    virtual void setMarkOn(Mark mark, bool on) = 0;
    virtual void setStartButtonEnabled(bool enabled) = 0;
    virtual void setSettingsButtonEnabled(bool enabled) = 0;
};

// What the launch does with the window once the client runs.
class GameWindow {
public:
    virtual ~GameWindow() = default;
    virtual void closeWindow() = 0;
    virtual void minimiseWindow() = 0;
};

// What the player has chosen.
struct LaunchChoice {
    Server server = Server::Main;
    bool client1024 = false;
};

class GameLaunch {
public:
    // openSettings shows the settings dialog modally (its result is not used); starter starts the
    // client (platform::startDetachedProgram in the window). The roles must outlive it.
    GameLaunch(LauncherFolder launcher, StatusLog& status, ReadyChoice& choice, GameWindow& window,
               std::function<void()> openSettings, ProgramStarter starter);

    // The installation in `game` is ready: the main server chosen, the "1024 Client" switch as
    // given, every mark and both buttons usable.
    void offer(const GameFolder& game, bool client1024);
    const LaunchChoice& choice() const { return chosen_; }
    const GameFolder& game() const { return game_; }

    // The player's clicks: a server's mark or caption, the "1024 Client" switch, the start button
    // (uo.cfg, login.cfg, the client, then close or minimise) and the settings button.
    void chooseMainServer();
    void chooseBuildServer();
    void chooseTestServer();
    void toggleClient1024();
    void startGame();
    void showSettings();

private:
    void chooseServer(Server server);
    void showServerMarks();
    void launch();
    void failLaunch(const QString& message, const QString& logLine);

    LauncherFolder launcher_;
    GameFolder game_;
    LaunchChoice chosen_;
    StatusLog& status_;
    ReadyChoice& choice_;
    GameWindow& window_;
    std::function<void()> openSettings_;
    ProgramStarter starter_;
};

} // namespace ruz::launch
