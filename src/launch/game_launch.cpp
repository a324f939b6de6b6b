#include "launch/game_launch.h"

#include "core/records.h"
#include "launch/client_program.h"
#include "launch/game_config.h"
#include "launch/settings_file.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace ruz::launch {

namespace {

constexpr int ShowNormal = 1;

// A name from a file, fit for one status line and one log line.
QString printable(QString text) {
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    return text;
}

} // namespace

GameLaunch::GameLaunch(SharedState& state, StatusLog& status, ReadyChoice& choice,
                       GameWindow& window, std::function<void()> openSettings,
                       ProgramStarter starter)
    : state_(state), status_(status), choice_(choice), window_(window),
      openSettings_(std::move(openSettings)), starter_(std::move(starter)) {}

void GameLaunch::Image2Click() {
    platform::guarded([&] { chooseServer(Mark::Main); });
}

void GameLaunch::Image3Click() {
    platform::guarded([&] { chooseServer(Mark::Build); });
}

void GameLaunch::Image4Click() {
    platform::guarded([&] { chooseServer(Mark::Test); });
}

void GameLaunch::Image5Click() {
    platform::guarded([&] {
        SharedState& s = state_;
        s.Sel1024Client = !s.Sel1024Client;
        choice_.setMarkOn(Mark::Client1024, s.Sel1024Client);
    });
}

void GameLaunch::Image6Click() {
    platform::guarded([&] { launch(); });
}

void GameLaunch::Image7Click() {
    platform::guarded([&] {
        if (openSettings_)
            openSettings_();
    });
}

void GameLaunch::chooseServer(Mark chosen) {
    SharedState& s = state_;
    s.SelMainServer = chosen == Mark::Main;
    s.SelBuildServer = chosen == Mark::Build;
    s.SelTestServer = chosen == Mark::Test;
    choice_.setMarkOn(Mark::Main, s.SelMainServer);
    choice_.setMarkOn(Mark::Build, s.SelBuildServer);
    choice_.setMarkOn(Mark::Test, s.SelTestServer);
}

void GameLaunch::launch() {
    const SharedState& s = state_;

    // Account data: only once the player has confirmed the settings dialog.
    bool closeAfterStart = false;
    const QString settingsPath = settingsFilePath(s.StarterDir);
    if (platform::fileExists(settingsPath)) {
        const AccountSettings account = accountSettings(loadSettingsLines(settingsPath));
        closeAfterStart = account.closeAfterStart;
        updateUoCfgFile(s.UOPath, account.accountName, EncodeAcctPassword(account.password));
    }

    updateLoginCfgFile(s.UOPath, LoginServerHost(), chosenServerPort(s));

    const QString localVersion = s.UOPath + QStringLiteral("RUZivoduvLokal.txt");
    if (!platform::fileExists(localVersion)) {
        failLaunch(launch_text::LocalVersionMissing, launch_text::LocalVersionMissingLog);
        return;
    }
    const QStringList lines = platform::loadLines(localVersion);
    const QString record = lines.isEmpty() ? QString() : lines.first();
    const QString name = extrahiere(record, s.Sel1024Client ? 3 : 2);
    const std::optional<QString> program = clientProgramInGameFolder(s.UOPath, name);
    if (!program) {
        failLaunch(launch_text::ClientRefused.arg(printable(name)),
                   launch_text::ClientRefusedLog.arg(printable(name)));
        return;
    }

    // The launcher steps aside only for a client that runs; otherwise the player would be left
    // with neither.
    if (!starter_(*program, QString(), s.UOPath, ShowNormal)) {
        failLaunch(launch_text::ClientStartFailed.arg(printable(*program)),
                   launch_text::ClientStartFailedLog.arg(printable(*program)));
        return;
    }
    if (closeAfterStart)
        window_.closeWindow();
    else
        window_.minimiseWindow();
}

void GameLaunch::failLaunch(const QString& message, const QString& logLine) {
    status_.setStatusYellow();
    status_.setStatusText(message);
    status_.logbuch(logLine);
}

} // namespace ruz::launch
