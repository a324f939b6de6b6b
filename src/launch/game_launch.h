// The player's clicks in the choice bar once the installation is ready: the server marks, the
// "1024 Client" switch, the start button (the launch) and the settings button. Window-free: it
// works through the stage roles and GameWindow, so the main window and a test host drive it alike.
//
// Each handler is a whole click handler: it runs its body through platform::guarded, so a failure
// it does not word for the player (uo.cfg or login.cfg missing, Optionen.dat short of its account
// lines, the log book unwritable) ends the click and reaches the top-level error box. The window
// calls the handlers straight from its clicks. Everything runs on the user-interface thread.
#pragma once

#include "core/shared_state.h"
#include "core/stage_roles.h"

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

// What the launch does with the window once the client runs.
class GameWindow {
public:
    virtual ~GameWindow() = default;
    virtual void closeWindow() = 0;
    virtual void minimiseWindow() = 0;
};

class GameLaunch {
public:
    // openSettings shows the settings dialog modally (its result is not used); starter starts the
    // client (platform::ExecuteFile in the window). The state and the roles must outlive it.
    GameLaunch(SharedState& state, StatusLog& status, ReadyChoice& choice, GameWindow& window,
               std::function<void()> openSettings, ProgramStarter starter);

    void Image2Click(); // "Hauptserver" (also the caption Panel5)
    void Image3Click(); // "Bauserver" (Panel6)
    void Image4Click(); // "Testserver" (Panel7)
    void Image5Click(); // the "1024 Client" switch (Panel8)
    void Image6Click(); // start: uo.cfg, login.cfg, the client, then close or minimise
    void Image7Click(); // the settings dialog

private:
    void chooseServer(Mark chosen);
    void launch();
    void failLaunch(const QString& message, const QString& logLine);

    SharedState& state_;
    StatusLog& status_;
    ReadyChoice& choice_;
    GameWindow& window_;
    std::function<void()> openSettings_;
    ProgramStarter starter_;
};

} // namespace ruz::launch
