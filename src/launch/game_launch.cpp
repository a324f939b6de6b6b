/*
 * Drives the ready state. offer stores the game folder and resets the choice, and the click
 * handlers change chosen_ and mirror it in the marks through ReadyChoice. launch writes uo.cfg
 * from Optionen.dat when that file exists and always rewrites login.cfg. It then reads the client
 * name from the local version record, checks it in the game folder and starts it through starter_.
 * A refused or failed start goes through failLaunch, and only a started client closes or minimises
 * the window.
 */
#include "launch/game_launch.h"

#include "core/folders.h"
#include "core/shard_records.h"
#include "launch/client_program.h"
#include "launch/game_config.h"
#include "launch/settings_file.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace ruz::launch {

namespace {

// This is the show command handed to starter_; per ProgramStarter, 1 asks for a normal window.
constexpr int ShowNormal = 1;

// A name from a file, fit for one status line and one log line.
QString printable(QString text) {
    // Control characters and DEL become '?', so a name read from a file cannot add line breaks to
    // the status or log line.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    return text;
}

} // namespace

GameLaunch::GameLaunch(LauncherFolder launcher, StatusLog& status, ReadyChoice& choice,
                       GameWindow& window, std::function<void()> openSettings,
                       ProgramStarter starter)
    : launcher_(std::move(launcher)), status_(status), choice_(choice), window_(window),
      openSettings_(std::move(openSettings)), starter_(std::move(starter)) {}

void GameLaunch::offer(const GameFolder& game, bool client1024) {
    game_ = game;
    // Every offer starts over with the main server, whatever was chosen before.
    chosen_ = {Server::Main, client1024};
    choice_.setMarksEnabled(true);
    showServerMarks();
    choice_.setMarkOn(Mark::Client1024, client1024);
    choice_.setStartButtonEnabled(true);
    choice_.setSettingsButtonEnabled(true);
}

void GameLaunch::chooseMainServer() {
    platform::guarded([&] { chooseServer(Server::Main); });
}

void GameLaunch::chooseBuildServer() {
    platform::guarded([&] { chooseServer(Server::Build); });
}

void GameLaunch::chooseTestServer() {
    platform::guarded([&] { chooseServer(Server::Test); });
}

void GameLaunch::toggleClient1024() {
    platform::guarded([&] {
        chosen_.client1024 = !chosen_.client1024;
        choice_.setMarkOn(Mark::Client1024, chosen_.client1024);
    });
}

void GameLaunch::startGame() {
    platform::guarded([&] { launch(); });
}

void GameLaunch::showSettings() {
    platform::guarded([&] {
        if (openSettings_)
            openSettings_();
    });
}

void GameLaunch::chooseServer(Server server) {
    chosen_.server = server;
    showServerMarks();
}

void GameLaunch::showServerMarks() {
    choice_.setMarkOn(Mark::Main, chosen_.server == Server::Main);
    choice_.setMarkOn(Mark::Build, chosen_.server == Server::Build);
    choice_.setMarkOn(Mark::Test, chosen_.server == Server::Test);
}

void GameLaunch::launch() {
    // Account data: only once the player has confirmed the settings dialog.
    bool closeAfterStart = false;
    // Without Optionen.dat, uo.cfg is left as it is, and the window is minimised rather than
    // closed after the start.
    const QString settingsPath = launcher_.settings();
    if (platform::fileExists(settingsPath)) {
        const AccountSettings account = accountSettings(SettingsFile::read(settingsPath));
        closeAfterStart = account.closeAfterStart;
        writeClientAccount(game_.path(), {account.accountName,
                                          ClientAccountLines::encodePassword(account.password)});
    }

    // login.cfg is rewritten before the version record is checked, so it holds the chosen server
    // even when the launch then fails.
    writeLoginServer(game_.path(), {LoginServerLine::shardHost(), serverPort(chosen_.server)});

    const QString localVersion = game_.localVersion();
    if (!platform::fileExists(localVersion)) {
        failLaunch(launch_text::LocalVersionMissing, launch_text::LocalVersionMissingLog);
        return;
    }
    const QStringList lines = platform::loadLines(localVersion);
    // An empty version file gives an empty record to parse rather than an error here.
    const QString record = lines.isEmpty() ? QString() : lines.first();
    const VersionRecord local = VersionRecord::parse(record);
    // The name from the record is passed on unchecked; clientProgramInGameFolder refuses anything
    // that is not a plain file in the game folder.
    const QString name = chosen_.client1024 ? local.client1024Program : local.clientProgram;
    const std::optional<QString> program = clientProgramInGameFolder(game_.path(), name);
    if (!program) {
        failLaunch(launch_text::ClientRefused.arg(printable(name)),
                   launch_text::ClientRefusedLog.arg(printable(name)));
        return;
    }

    // The launcher steps aside only for a client that runs; otherwise the player would be left
    // with neither.
    if (!starter_(*program, QString(), game_.path(), ShowNormal)) {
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
    // The alarm comes first, so the player sees it even when logBook throws and guarded ends the
    // click.
    status_.showAlarm(message);
    status_.logBook(logLine);
}

} // namespace ruz::launch
